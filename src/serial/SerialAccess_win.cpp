#include "serial/SerialPlatform.h"

namespace qv::app {

// Windows tells the cases apart itself: a COM port another program holds fails with
// ERROR_ACCESS_DENIED, a missing one with ERROR_FILE_NOT_FOUND, and every open is exclusive.
std::optional<DeviceAccessProblem> CheckDeviceAccess(const std::string&) { return std::nullopt; }

std::string PermissionHint(const std::string& device) {
  return device + " is refused to this user: ask an administrator, or close the program that has it";
}

bool LockDevice(SerialHandle) { return true; }

// QSerialPort on Windows starts its overlapped write from within write() itself, so the
// bytes leave at once anyway: nothing is written here, everything goes through it, and
// there is no watch of the device. Ctrl+C is handled on a thread of its own there.
DeviceWrite WriteNow(SerialHandle, const char*, std::size_t, const std::atomic<bool>* stop) {
  DeviceWrite result;
  result.stopped = stop != nullptr && stop->load();
  return result;
}

std::unique_ptr<QSocketNotifier> WatchWritable(SerialHandle) { return nullptr; }

}  // namespace qv::app
