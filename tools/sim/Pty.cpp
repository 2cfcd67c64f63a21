/*
 * Opens a pseudo-terminal pair, puts the slave end in raw 115200-baud mode and keeps both
 * descriptors until Close, which the destructor and a failed construction call; Unread asks the
 * kernel how many bytes wait unread on the slave side.
 */
#include "Pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv::sim {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Pty::Pty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0) ThrowErrno("posix_openpt");
  // If any step after posix_openpt throws, Close releases the master and any slave opened so far
  // before the exception is rethrown.
  try {
    if (grantpt(master_) != 0) ThrowErrno("grantpt");
    if (unlockpt(master_) != 0) ThrowErrno("unlockpt");
    const char* name = ptsname(master_);
    if (name == nullptr) ThrowErrno("ptsname");
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) ThrowErrno(slavePath_.c_str());
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) ThrowErrno("tcgetattr");
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0) ThrowErrno("tcsetattr");
  } catch (...) {
    Close();
    throw;
  }
}

Pty::~Pty() { Close(); }

int Pty::Unread() const {
  int count = 0;
  // A closed slave or a failed ioctl counts as nothing unread.
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &count) != 0) return 0;
  return count;
}

void Pty::Close() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  // Marking both ends closed lets Close run again, as the destructor does after an explicit Close,
  // without closing a descriptor twice.
  slave_ = -1;
  master_ = -1;
}

}  // namespace qv::sim
