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
  // QSerialPort locks a device by a file named "LCK.." and the device's path with every
  // '/' as '_'; a name the file system cannot hold makes the open fail as if the device
  // were held.
  constexpr std::size_t kLockFilePrefix = 5;  // "LCK.."
  constexpr std::size_t kLongestFileName = 255;
  if (kLockFilePrefix + device.size() > kLongestFileName) {
    return DeviceAccessProblem{false, false,
                               "the path is too long for the device's lock file (over " +
                                   std::to_string(kLongestFileName) +
                                   " bytes): name the device by a shorter path"};
  }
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

// How the adapter keeps a stop final. No byte is ever handed to QSerialPort's own send
// queue, whose write notifier would drain it whatever the stop flag says. The adapter
// writes to the descriptor itself (WriteNow) and keeps what the driver did not take; when
// the device can take more (WatchWritable), it looks at the flag and writes again. So every
// byte that reaches the driver was written after a look at the flag that found it clear,
// and what waits after a stop is dropped, never sent. An adapter for another system has
// to hold the same line: unsent bytes stay in its own hands until the flag has been read.
//
// QSerialPort opens the device non-blocking, so this never waits; with CTS low the driver
// takes the bytes into its own queue until that is full, and then takes nothing (EAGAIN).
// With a stop flag, SIGINT and SIGTERM are held back from the look at the flag until the
// write has returned: a signal landing in between would otherwise set the flag only after
// the look and let one more frame out behind it. One held back is delivered right after.
DeviceWrite WriteNow(SerialHandle handle, const char* data, std::size_t size,
                     const std::atomic<bool>* stop) {
  sigset_t stopSignals;
  sigset_t previous;
  if (stop != nullptr) {
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  }
  DeviceWrite result;
  int error = 0;
  if (stop != nullptr && stop->load()) {
    result.stopped = true;
  } else {
    const ssize_t n = ::write(handle, data, size);
    if (n >= 0) result.written = static_cast<std::size_t>(n);
    else error = errno;
  }
  if (stop != nullptr) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
    result.error = std::strerror(error);
  }
  return result;
}

std::unique_ptr<QSocketNotifier> WatchWritable(SerialHandle handle) {
  auto notifier = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Write);
  notifier->setEnabled(false);
  return notifier;
}

}  // namespace qv::app
