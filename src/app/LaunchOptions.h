// The command line of the utility, read in one place.
#pragma once

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

#include "app/ImageFolder.h"

namespace qv::app {

enum class LaunchMode {
  Window,    // no arguments but --images: the main window
  Headless,  // --headless: one upgrade run, no display
  Check,     // --check: vet both images, open no port
  Help,      // --help
  Version,   // --version
};

struct LaunchOptions {
  LaunchMode mode = LaunchMode::Window;
  // Where "Application.hex" and "Programs.hex" are read from.
  std::string imageFolder;
  // Whether --images named it (otherwise it was searched for).
  bool imagesGiven = false;
  // --port N (1..8), headless only.
  std::optional<std::uint16_t> port;
  // --trace FILE, headless only.
  std::string traceFile;
};

// Whether the arguments ask for a front end without a window, so that no display is needed
// (decided before any application object exists; argv as main() has it).
bool WantsConsole(int argc, char* argv[]);

// arguments as QCoreApplication::arguments() gives them, the program first. Throws
// std::invalid_argument with a one-line reason on anything it does not know.
LaunchOptions ParseArguments(const QStringList& arguments);

extern const char* const kUsage;

}  // namespace qv::app
