/*
 * On POSIX the streams stay as they are, because terminals take UTF-8.
 */
#include "console/ConsoleOutput.h"

namespace qv::console {

void InstallConsoleOutput() {}

}  // namespace qv::console
