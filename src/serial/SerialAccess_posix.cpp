#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "serial/SerialPlatform.h"

namespace qv::app {

// QSerialPort reports EACCES, EBUSY and a held lock file alike as PermissionError. Asking
// first keeps a real lack of permission apart, so only a held device is reported as held.
std::optional<DeviceAccessProblem> CheckDeviceAccess(const std::string& device) {
  if (::access(device.c_str(), R_OK | W_OK) == 0) return std::nullopt;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return DeviceAccessProblem{true, false, {}};
  return DeviceAccessProblem{false, error == EACCES || error == EPERM, std::strerror(error)};
}

std::string PermissionHint(const std::string& device) {
  return "add the user to the group that owns " + device +
         " (usually dialout: sudo usermod -aG dialout $USER), then log in again";
}

// Root ignores TIOCEXCL, which QSerialPort relies on; an advisory lock on the open file
// keeps a second opener of this program out whoever runs it.
bool LockDevice(SerialHandle handle) {
  return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

// QSerialPort opens the device non-blocking, so this never waits; with CTS low the driver
// takes the bytes into its own queue. A failure is left to QSerialPort's write to report.
// With a stop flag, SIGINT and SIGTERM are held back from the look at the flag until the
// write has returned: a signal landing in between would otherwise set the flag only after
// the look and let one more frame out behind it. One held back is delivered right after.
std::optional<std::size_t> WriteNow(SerialHandle handle, const char* data, std::size_t size,
                                    const std::atomic<bool>* stop) {
  sigset_t stopSignals;
  sigset_t previous;
  if (stop != nullptr) {
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  }
  std::optional<std::size_t> written;
  if (stop == nullptr || !stop->load()) {
    const ssize_t n = ::write(handle, data, size);
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  if (stop != nullptr) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

}  // namespace qv::app
