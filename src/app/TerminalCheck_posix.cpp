/*
 * Tells whether standard error is a terminal, through isatty on its descriptor.
 */
#include <unistd.h>

#include "app/TerminalCheck.h"

namespace qv::app {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace qv::app
