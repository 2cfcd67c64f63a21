// What the command line asks of the utility: the mode and its options, as the front ends
// take them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::console {

enum class LaunchMode {
  Window,     // no arguments but --images, --record, --no-record: the main window
  Headless,   // --headless: one upgrade run, no display
  Identify,   // --identify: identification only, nothing erased
  Check,      // --check: vet both images, open no port
  ListPorts,  // --list-ports: the ports 1..8 that exist, and their state
  History,    // --history: the service record's runs, newest first
  Help,       // -h, --help
  Version,    // -V, --version
};

// How much the console front ends say.
enum class Verbosity {
  Quiet,    // -q: warnings and errors only
  Normal,
  Verbose,  // -v: each step's detail as well
};

// --port: a number 1..8 (the port map decides the device) or a device named outright.
struct PortChoice {
  std::uint16_t number = 0;  // 0 when a device is named
  std::string device;        // empty when a number is given
};

// --port of a run: the ports it is on. No choice (and not all): the first of ports 1..8
// that opens, as the window takes at start-up.
struct PortSelection {
  // --port 3, --port 1,3,5, --port given more than once: one run on each, at once.
  std::vector<PortChoice> choices;
  // --port all: every one of ports 1..8 that opens.
  bool all = false;

  // Whether the run is on several ports at once.
  bool Several() const { return all || choices.size() > 1; }
};

struct LaunchOptions {
  LaunchMode mode = LaunchMode::Window;
  // Where "Application.hex" and "Programs.hex" are read from.
  std::string imageFolder;
  // Whether --images named it (otherwise it was searched for).
  bool imagesGiven = false;
  // Searched for, it holds neither image: the images belong there.
  bool imagesMissing = false;
  // --port, headless and identify only.
  PortSelection ports;
  // --trace FILE, headless and identify only.
  std::string traceFile;
  // --json: JSON Lines on stdout instead of the human lines.
  bool json = false;
  // --record FILE: the service record to keep (headless, identify, the window) or to read
  // (--history); empty: the default one.
  std::string recordFile;
  // --no-record: keep none.
  bool noRecord = false;
  // --confirm[=SECONDS] (headless): after a successful upgrade, ask the restarted
  // instrument again for at most this long.
  std::optional<std::chrono::seconds> confirm;
  // --history: only runs started at or after this (UTC, ISO 8601; empty: all), only on
  // port historyPort; --csv in place of the table; --csv-bom: the CSV after a UTF-8 byte
  // order mark (csv is set as well).
  std::string historySinceUtc;
  std::optional<int> historyPort;
  bool csv = false;
  bool csvByteOrderMark = false;
  Verbosity verbosity = Verbosity::Normal;
};

}  // namespace qv::console
