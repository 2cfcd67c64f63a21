// The console run's account for a person: status lines on stdout, the bar on a terminal (or
// a live row, for one of several runs), a plain progress line now and then where stdout is
// a log, and each message's lines on stderr tagged with their level. For one of several
// runs every line carries the run's port after its level ("warning: [port 3] ..."). Quiet:
// warnings, errors and notes only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "console/ConsoleSink.h"
#include "console/LaunchOptions.h"
#include "console/SharedConsole.h"

namespace qv::console {

class HumanSink final : public ConsoleSink {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // prefix: the port tag of one of several runs ("[port 3] "), empty for a run on its own.
  // bar: progress is drawn as a bar on the console's terminal.
  // Reads the terminal's width in columns (0: unknown); asked at every redraw of the bar,
  // so that a resized terminal gets a bar that fits.
  using ColumnsFunction = std::function<int()>;

  HumanSink(SharedConsole& console, std::string prefix, bool bar, Verbosity verbosity,
            NowFunction now = Clock::now, ColumnsFunction columns = {});

  // Progress goes to row instead of the bar or the plain progress lines (the live rows of
  // several runs on a terminal).
  void SetProgressRow(std::function<void(const ProgressRow&)> row) { row_ = std::move(row); }

  void RunStarted(const RunHeader& header) override;
  void Step(const StepFacts& step) override;
  void Progress(const ProgressFacts& progress) override;
  void EndProgress() override;
  void Identified(const qv::InstrumentIdentity& identity) override;
  void Message(MessageLevel level, const std::string& text, MessageLevel followLevel) override;
  void StatusLine(const std::string& text, double runSeconds) override;
  void Succeeded(const SentTotals& sent, double seconds) override;
  void Confirmation(const ConfirmationFacts& confirmation) override;
  void Result(const RunResult&) override {}

 private:
  bool Quiet() const { return verbosity_ == Verbosity::Quiet; }
  void Line(const std::string& text);

  SharedConsole& console_;
  std::string prefix_;
  bool bar_;
  Verbosity verbosity_;
  NowFunction now_;
  ColumnsFunction columns_;
  std::function<void(const ProgressRow&)> row_;
  // Plain progress lines: the last one's tenth of its step and time.
  int lastTenth_ = 0;
  Clock::time_point lastLine_;
};

// The bar as it fits in columns (0: any width) without wrapping: "[###...] 40%  detail
// time", the detail left out and then the bar narrowed where the line is too narrow.
std::string FittedBar(int percent, const std::string& detail, const std::string& time, int columns);

}  // namespace qv::console
