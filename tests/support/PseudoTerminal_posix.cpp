/*
 * Opens a master with posix_openpt, makes it close-on-exec and non-blocking, then grants, unlocks
 * and names the slave; the first step that fails fills Error and leaves Slave empty. Write and
 * ReadAvailable work on the master, and after ReleaseMaster the destructor no longer closes it.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "PseudoTerminal.h"

namespace qv::test {

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) {
    error_ = std::string("posix_openpt: ") + std::strerror(errno);
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error_ = std::string("grantpt/unlockpt: ") + std::strerror(errno);
    return;
  }
  const char* name = ::ptsname(master_);
  if (name == nullptr) {
    error_ = std::string("ptsname: ") + std::strerror(errno);
    return;
  }
  slave_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) ::close(master_);
}

int PseudoTerminal::ReleaseMaster() { return std::exchange(master_, -1); }

bool PseudoTerminal::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero write or a failure other than an interruption gives up; partial writes loop until
    // every byte is out.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void PseudoTerminal::ReadAvailable(std::string& text) {
  char buffer[256];
  ssize_t n;
  while ((n = ::read(master_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
}

std::string PseudoTerminalProblem() {
  // The error of a throwaway terminal is the answer; its master closes on return.
  PseudoTerminal terminal;
  return terminal.Error();
}

}  // namespace qv::test
