// The engine's view for the console front ends: it keeps where the run stands (its step,
// the area being sent, the time) and hands each event to a sink as facts, which the human
// sink (console/HumanSink.h) or the JSON sink (console/JsonSink.h) words.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/ConsoleOutcome.h"
#include "console/ConsoleSink.h"
#include "console/LaunchOptions.h"
#include "console/ResultLine.h"
#include "console/SharedConsole.h"
#include "upgrade/UpgradeView.h"

namespace qv::console {


class ConsoleView final : public qv::UpgradeView {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // A run on its own: its lines on out and err as they are, through the sink that style
  // asks for (the bar on err when it is a terminal).
  ConsoleView(std::ostream& out, std::ostream& err, ConsoleStyle style, NowFunction now = Clock::now);
  // One of several runs: its account goes to sink (which tags it with the run's port).
  explicit ConsoleView(std::unique_ptr<ConsoleSink> sink, NowFunction now = Clock::now);
  ~ConsoleView() override;

  // A port of "all" where nothing answers the first question has no instrument, which the
  // front end says itself: the no-connection message of that step is left out.
  void SetNoInstrumentQuiet(bool quiet) { noInstrumentQuiet_ = quiet; }

  void ShowRunning() override {}
  // The idle form shows nothing on a console: its port settings are no step of a run.
  void ShowIdle() override;
  void SetStatus(qv::Step step) override;
  void SetProgress(int position, int maximum) override;
  void ShowWarning(const std::string& text) override;
  void Beep() override {}
  // After success: what was sent, from the run's report.
  void RunEnded(const qv::RunReport& report) override;
  void Identified(const qv::InstrumentIdentity& identity) override;
  void Sent(qv::Area area, std::size_t bytes, bool record) override;
  void ImageWithoutData(qv::Area area, const std::string& path) override;

  // The port and device a run uses, before its first command: a line, or the run event
  // with the utility's version, the start time (UTC) and the images.
  void RunStarted(const RunHeader& header);

  // The front end's own messages: "error: " and "note: " lines on stderr (and a message
  // event with --json). Errors show when quiet too; notes do as well, they say what to do.
  void Error(const std::string& text);
  void Note(const std::string& text);
  // The last JSON object of a run (--json only): outcome, exit code, duration, and what
  // report says was sent (nothing without one).
  void Result(ConsoleOutcome outcome, int exitCode, std::optional<int> signal = std::nullopt,
              const qv::RunReport* report = nullptr);

  // A status line of the front end's own, outside the engine's steps (--confirm's).
  void StatusLine(const std::string& text);
  // What the restarted instrument reported (--confirm): "Confirmed: software 2.24,
  // chemistry set 37" on stdout, or a warning that names port and what falls short; with
  // --json a confirmation event as well.
  void Confirmation(const std::string& portName, const std::optional<qv::InstrumentIdentity>& after,
                    bool confirmed, const std::string& shortfall);

  // Clears a drawn progress bar so the next line starts clean.
  void EndProgress();

  // Seconds since the view was made.
  double Elapsed() const { return Seconds(started_); }

 private:
  double Seconds(Clock::time_point since) const;

  // A run on its own: its console and sink.
  std::unique_ptr<SharedConsole> console_;
  std::unique_ptr<ConsoleSink> sink_;
  bool noInstrumentQuiet_ = false;
  NowFunction now_;
  Clock::time_point started_;
  Clock::time_point stepStarted_;
  // The step whose status was shown last; none at the idle form.
  std::optional<qv::Step> step_;
  // The area being programmed, while a programming step runs.
  std::optional<qv::Area> area_;
  // The area being erased, while an erase step runs.
  std::optional<qv::Area> erasing_;
  // What has been queued so far, for the progress shown while the run goes; what the port
  // took is the report's.
  SentTotals live_;
  int lastPercent_ = -1;
};

// text with every CR LF written as a newline.
std::string ConsoleText(const std::string& text);

// The identity as a person reads it, each area with what the run does about it:
// "QV/5713 2.10: software 2.10 -> 2.24 (upgrade), chemistry set 37 (current)".
std::string IdentityText(const qv::InstrumentIdentity& identity);

// The report's image bytes and records per area, as the result counts them.
SentTotals SentTotalsOf(const qv::RunReport& report);

// "0:07", "12:34": minutes and seconds.
std::string MinutesSeconds(double seconds);

}  // namespace qv::console
