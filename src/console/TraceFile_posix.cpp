#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/TraceFile.h"

namespace qv::console::detail {

namespace {

// The refusal for a file that is there (guardedOne: the guarded file it is), or nothing
// when it may be the trace.
std::string Refusal(const struct stat& st, const GuardedFile* guardedOne) {
  if (guardedOne) return "is " + guardedOne->what;
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  return {};
}

}  // namespace

std::intptr_t OpenTraceHandle(const std::string& path, const std::vector<GuardedFile>& guarded,
                              std::string& why) {
  // Look first, so that a device is never opened (opening a serial device can move its
  // modem lines) ...
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    why = Refusal(st, GuardedFileAt(path, guarded));
    if (!why.empty()) return -1;
  }
  // ... and open without waiting, so that a FIFO put there meanwhile cannot hold the run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  why = Refusal(st, GuardedFileOpenOn(fd, guarded));
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  // Only now, with the file known to be the right one, is it emptied.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    why = std::string("cannot be opened: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteTraceHandle(std::intptr_t handle, const char* data, std::size_t size, std::string& why) {
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void CloseTraceHandle(std::intptr_t handle) {
  if (handle != -1) ::close(static_cast<int>(handle));
}

}  // namespace qv::console::detail
