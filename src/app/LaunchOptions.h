// The command line of the utility, read in one place.
#pragma once

#include <QStringList>

#include <string>

namespace qv::app {

struct LaunchOptions {
  // Where "Application.hex" and "Programs.hex" are read from.
  std::string imageFolder;
};

// The folder of the running executable.
std::string ExecutableFolder();

// arguments as QCoreApplication::arguments() gives them, the program first. Knows
// "--images DIR"; throws std::invalid_argument on anything else.
LaunchOptions ParseArguments(const QStringList& arguments);

}  // namespace qv::app
