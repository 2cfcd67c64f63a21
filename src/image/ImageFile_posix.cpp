#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "image/ImageFile.h"
#include "image/ImageFileCount.h"

namespace qv::image {

namespace {

bool IsRegularFile(const struct stat& st) { return S_ISREG(st.st_mode); }

}  // namespace

bool ImageFile::Open(const std::string& path) {
  Close();
  // Only a regular file can be an image. Looking before opening keeps a FIFO from blocking
  // the open until some writer turns up; a device such as /dev/zero would never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !IsRegularFile(st)) return false;

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The path may have been replaced between the look and the open.
  if (::fstat(fd, &st) != 0 || !IsRegularFile(st)) {
    ::close(fd);
    return false;
  }
  // Not shared with other openers: a file that someone else holds counts as one that
  // cannot be opened, and while we hold it, nobody else who asks gets it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<std::int64_t>(end);
  detail::CountOpened();
  return true;
}

void ImageFile::Close() {
  if (handle_ == -1) return;
  // Closing the descriptor also releases the lock.
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  size_ = 0;
  detail::CountClosed();
}

std::int64_t ImageFile::Read(void* buffer, std::size_t n) {
  if (handle_ == -1) return -1;
  if (n > static_cast<std::size_t>(SSIZE_MAX)) n = static_cast<std::size_t>(SSIZE_MAX);
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
    if (got >= 0) return static_cast<std::int64_t>(got);
    if (errno != EINTR) return -1;
  }
}

char ImageFile::PathSeparator() { return '/'; }

bool ImageFile::IsPathSeparator(char c) { return c == '/'; }

}  // namespace qv::image
