/*
 * Reads the command line into LaunchOptions and holds the usage text. WantsConsole scans the raw
 * argv before any Qt application exists, so main can choose a front end. ParseArguments walks the
 * arguments once, allows at most one mode option, and checks which options go together only after
 * the whole line is read. When no --images is given, the image folder is filled in from the
 * search.
 */
#include "app/LaunchOptions.h"

#include <cstring>
#include <stdexcept>

namespace qv::app {

const char* const kUsage =
    "usage: qv5713-upgrade [--images DIR]\n"
    "       qv5713-upgrade --headless [--port N] [--images DIR] [--trace FILE]\n"
    "       qv5713-upgrade --check [--images DIR]\n"
    "       qv5713-upgrade --help | --version\n"
    "\n"
    "Upgrades the software of a QV/5713 from Application.hex and Programs.hex.\n"
    "  (no option)   the window; press Start to upgrade\n"
    "  --headless    one upgrade run without a window: status on stdout, messages on\n"
    "                stderr; exit 0 on success, 1 on any failure or cancel, 2 when no\n"
    "                port opens or the arguments are wrong, 130/143 on SIGINT/SIGTERM\n"
    "  --port N      the serial port 1..8 to use (default: the first free one)\n"
    "  --images DIR  the folder of the two image files (default: searched, as below)\n"
    "  --trace FILE  write every byte sent and received, with timestamps, to FILE\n"
    "  --check       check both image files as an upgrade would, and summarise them\n"
    "Port n is the device named by QV5713_PORT_<n> when that is set; otherwise COMn on\n"
    "Windows and elsewhere the n-th serial device of the system, in name order.\n";

// Any argument exactly equal to one of these counts, wherever it stands, even as the value that
// follows --images.
bool WantsConsole(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"--headless", "--check", "--help", "--version"}) {
      if (std::strcmp(argv[i], option) == 0) return true;
    }
  }
  return false;
}

namespace {

void SetMode(LaunchOptions& options, LaunchMode mode, const QString& argument) {
  // Any mode already set is refused, so a repeated "--check --check" fails as well as "--check
  // --help".
  if (options.mode != LaunchMode::Window) {
    throw std::invalid_argument(argument.toStdString() + " cannot be combined with another mode");
  }
  options.mode = mode;
}

}  // namespace

LaunchOptions ParseArguments(const QStringList& arguments) {
  LaunchOptions options;
  bool imagesGiven = false;
  bool portGiven = false;
  bool traceGiven = false;
  // Takes the argument after i and moves i onto it, so the loop's ++i moves on to the next option.
  // A value may itself begin with "--". The option being last is refused.
  const auto value = [&](qsizetype& i, const char* what) {
    if (i + 1 == arguments.size()) {
      throw std::invalid_argument(arguments[i].toStdString() + " needs " + what);
    }
    return arguments[++i];
  };
  // Index 0 is the program, as QCoreApplication::arguments() gives it.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QStringLiteral("--images")) {
      // A repeated --images keeps the last folder.
      options.imageFolder = value(i, "a folder").toStdString();
      if (options.imageFolder.empty()) throw std::invalid_argument("--images needs a folder");
      imagesGiven = true;
    } else if (argument == QStringLiteral("--headless")) {
      SetMode(options, LaunchMode::Headless, argument);
    } else if (argument == QStringLiteral("--check")) {
      SetMode(options, LaunchMode::Check, argument);
    } else if (argument == QStringLiteral("--help")) {
      SetMode(options, LaunchMode::Help, argument);
    } else if (argument == QStringLiteral("--version")) {
      SetMode(options, LaunchMode::Version, argument);
    } else if (argument == QStringLiteral("--port")) {
      bool ok = false;
      const QString text = value(i, "a port number from 1 to 8");
      const int number = text.toInt(&ok);
      // toInt fails on text such as "3x", and 0 or 9 are out of range; either way the text as
      // typed is quoted back.
      if (!ok || number < 1 || number > 8) {
        throw std::invalid_argument("--port needs a port number from 1 to 8, not " +
                                    text.toStdString());
      }
      options.port = static_cast<std::uint16_t>(number);
      portGiven = true;
    } else if (argument == QStringLiteral("--trace")) {
      options.traceFile = value(i, "a file").toStdString();
      if (options.traceFile.empty()) throw std::invalid_argument("--trace needs a file");
      traceGiven = true;
    } else {
      throw std::invalid_argument("Unknown argument: " + argument.toStdString());
    }
  }
  // Checked after the loop, so order does not matter: "--port 2 --headless" passes.
  if ((portGiven || traceGiven) && options.mode != LaunchMode::Headless) {
    throw std::invalid_argument("--port and --trace go with --headless");
  }
  if (imagesGiven && (options.mode == LaunchMode::Help || options.mode == LaunchMode::Version)) {
    throw std::invalid_argument("--images does not go with --help or --version");
  }
  options.imagesGiven = imagesGiven;
  // The search runs only when no folder was named. It can throw std::runtime_error from
  // ExecutableFolder rather than std::invalid_argument.
  if (!imagesGiven) options.imageFolder = DefaultImageFolder();
  return options;
}

}  // namespace qv::app
