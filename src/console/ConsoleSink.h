// Where a console run's account goes: what happened, as facts, handed to a sink that words
// it for its reader. The human sink writes status lines, the bar or a live row, and tagged
// messages; the JSON sink writes one JSON object per event. Each sink owns its port tag (the
// human "[port 3] ", the JSON "port": 3), so nothing that was printed is ever read back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/LaunchOptions.h"
#include "console/ResultLine.h"
#include "upgrade/Protocol.h"
#include "upgrade/UpgradeView.h"

namespace qv::console {

enum class MessageLevel { Warning, Error, Note };

// "warning", "error", "note": the tag of a standard error line and the JSON level.
const char* LevelName(MessageLevel level);

// What a run works with, said before its first command: the port and its device, and the
// images with their SHA-256 (nullopt: cannot be read).
struct RunHeader {
  std::uint16_t port = 0;  // 0: a device named outright
  std::string device;
  std::string deviceText;  // the device and what the system says of it
  struct Image {
    std::string path;
    std::optional<std::string> sha256;
  };
  std::vector<Image> images;
};

// A new step of the run.
struct StepFacts {
  std::string text;          // its status text
  double runSeconds = 0;     // since the run began
  // The step before it, if any: how long it took and, for a transfer, what went out.
  std::optional<double> previousSeconds;
  std::optional<qv::Area> previousArea;
  std::int64_t previousBytes = 0;
  std::uint64_t previousRecords = 0;
};

// How far the step has come.
struct ProgressFacts {
  std::string step;  // the status text of the step
  int percent = 0;
  int position = 0;
  int maximum = 0;
  std::optional<qv::Area> area;     // programming this area
  std::optional<qv::Area> erasing;  // erasing this area
  // Of the area being programmed: queued so far.
  std::int64_t bytes = 0;
  std::uint64_t records = 0;
  double elapsedSeconds = 0;  // in the step
};

// What the restarted instrument reported (--confirm).
struct ConfirmationFacts {
  std::string portName;
  std::optional<qv::InstrumentIdentity> after;
  bool confirmed = false;
  std::string shortfall;
};

struct ConsoleStyle {
  bool terminal = false;  // stderr is a terminal: draw the bar there
  bool json = false;
  Verbosity verbosity = Verbosity::Normal;
};

class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;

  virtual void RunStarted(const RunHeader& header) = 0;
  virtual void Step(const StepFacts& step) = 0;
  virtual void Progress(const ProgressFacts& progress) = 0;
  // Live progress is over for now: a bar drawn is cleared.
  virtual void EndProgress() = 0;
  virtual void Identified(const qv::InstrumentIdentity& identity) = 0;
  // A message: each of its lines on standard error, the first tagged with level, the lines
  // after it with followLevel.
  virtual void Message(MessageLevel level, const std::string& text, MessageLevel followLevel) = 0;
  // A status line of the front end's own, outside the engine's steps.
  virtual void StatusLine(const std::string& text, double runSeconds) = 0;
  // After success: what the port took and how long the run took.
  virtual void Succeeded(const SentTotals& sent, double seconds) = 0;
  virtual void Confirmation(const ConfirmationFacts& confirmation) = 0;
  // The last word of a run or a mode (JSON: the result object).
  virtual void Result(const RunResult& result) = 0;
};

class SharedConsole;

// A message of a mode without a run on err, each of its lines tagged with level and shown
// as console/ShownText.h has it (the blank lines left out).
void WriteMessage(std::ostream& err, MessageLevel level, const std::string& text);

// The sink style asks for, writing to console: the JSON sink, or the human sink (with the
// bar when style.terminal). portJson and prefix: the port tags of one of several runs.
std::unique_ptr<ConsoleSink> MakeConsoleSink(SharedConsole& console, ConsoleStyle style, std::string portJson = {},
                                             std::string prefix = {});

}  // namespace qv::console
