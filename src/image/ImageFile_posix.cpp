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

// Whether another process holds a record lock for writing on any part of the file (fcntl
// or lockf, the other kind of lock on POSIX; flock does not see it). Only asked, never
// taken: such a lock would be dropped when any descriptor of the file in this process closes.
bool HeldForWriting(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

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
  // Shared with other readers, not with writers: other upgrades may read the file at the
  // same time, a program that locks it for writing cannot get it while we hold it, and a
  // file that such a program holds counts as one that cannot be opened. These locks are
  // advisory: they keep out only the programs that ask for them.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || HeldForWriting(fd)) {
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

bool ImageFile::Rewind() {
  return handle_ != -1 && ::lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0;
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
