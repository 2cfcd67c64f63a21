#include <io.h>
#include <stdio.h>

#include "console/TerminalCheck.h"

namespace qv::console {

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace qv::console
