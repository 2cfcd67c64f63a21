// The command line of qv5713-sim, read into the instrument's options and the driver's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Instrument.h"

namespace qv::sim {

// Exit codes of qv5713-sim.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSystemError = 1;
inline constexpr int kExitUsage = 2;
// The line was pulled on purpose (--close-after-frames).
inline constexpr int kExitHungUp = 3;

struct SimSettings {
  InstrumentOptions instrument;
  std::optional<std::string> link;
  std::optional<std::string> outDir;
  std::optional<std::string> statsFile;
  bool once = false;
  bool log = false;
  bool help = false;
};

struct ParsedArguments {
  SimSettings settings;
  // Empty when the arguments were good.
  std::string error;
};

// args without the program name.
ParsedArguments ParseArguments(const std::vector<std::string_view>& args);

extern const char* const kUsage;

}  // namespace qv::sim
