/*
 * Asks the standard descriptors via isatty, and standard error's window size via TIOCGWINSZ; a
 * failed ioctl yields 0 columns.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/TerminalCheck.h"

namespace qv::console {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int StderrColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace qv::console
