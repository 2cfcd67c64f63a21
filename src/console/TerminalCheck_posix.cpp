#include <unistd.h>

#include "console/TerminalCheck.h"

namespace qv::console {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace qv::console
