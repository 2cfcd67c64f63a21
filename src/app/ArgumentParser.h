// The command line of the utility, read in one place.
#pragma once

#include <QStringList>

#include <chrono>
#include <string>

#include "console/LaunchOptions.h"

namespace qv::app {

// Whether the arguments ask for anything but the window, so that no display is needed
// (decided before any application object exists; argv as main() has it). Only --images,
// --record and --no-record belong to the window; everything else, a mistyped option
// included, is the console's.
bool WantsConsole(int argc, char* argv[]);

// How long --confirm waits for the restarted instrument when it names no time.
inline constexpr std::chrono::seconds kDefaultConfirmWait{30};

// arguments as QCoreApplication::arguments() gives them, the program first. Throws
// std::invalid_argument with a one-line reason on anything it does not know.
console::LaunchOptions ParseArguments(const QStringList& arguments);

// The text of --help: a "Usage:" line, the options two spaces in, then the exit codes,
// the ports and the image folders.
std::string UsageText();

}  // namespace qv::app
