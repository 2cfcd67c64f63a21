// The engine's view for the console front ends. Human form: each new status text as a line
// on stdout, the instrument's identity, progress (a bar on stderr when it is a terminal,
// otherwise a plain line on stdout now and then), a summary after success; every message as
// a "warning: " line on stderr. With --json the same events as JSON Lines on stdout (the
// messages still go to stderr as well). Quiet: warnings and errors only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/LaunchOptions.h"
#include "console/JsonLine.h"
#include "console/ResultLine.h"
#include "upgrade/UpgradeView.h"

namespace qv::console {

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

// Where a run on one of several ports stands, for its live row on a terminal.
struct ProgressRow {
  std::string step;  // the status text of the step
  int percent = -1;  // -1: the step has shown no progress
  double elapsedSeconds = 0;  // in the step
  std::optional<double> leftSeconds;  // an estimate, once the step has moved
};

struct ConsoleStyle {
  bool terminal = false;  // stderr is a terminal: draw the bar there
  bool json = false;
  Verbosity verbosity = Verbosity::Normal;
};

class ConsoleView final : public qv::UpgradeView {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  ConsoleView(std::ostream& out, std::ostream& err, ConsoleStyle style, NowFunction now = Clock::now);

  // One of several runs at once: every JSON object carries "port" with this value (a
  // number, or the device named outright, as JSON). Empty for a run on its own.
  void SetPortJson(std::string portJson) { portJson_ = std::move(portJson); }
  // Progress goes to row instead of the bar or the plain progress lines (the live rows of
  // several runs on a terminal).
  void SetProgressRow(std::function<void(const ProgressRow&)> row) { progressRow_ = std::move(row); }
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
  void Result(const std::string& outcome, int exitCode, std::optional<int> signal = std::nullopt,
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
  void Json(const std::string& line);
  // A JSON object that begins with its event and, for one of several runs, the port.
  JsonLine Event(const char* name) const;
  void Row(int percent, double elapsed) const;
  // Each line of text tagged: the first with level, the ones after it (the advice of a
  // message box) with followLevel.
  void Message(const char* level, const std::string& text, const char* followLevel = nullptr);
  double Seconds(Clock::time_point since) const;
  bool Quiet() const { return style_.verbosity == Verbosity::Quiet; }
  bool Human() const { return !style_.json; }
  // "1234 bytes, 56 records" of the step's area, or "" outside a transfer.
  std::string SentSoFar() const;

  std::ostream& out_;
  std::ostream& err_;
  ConsoleStyle style_;
  std::string portJson_;
  std::function<void(const ProgressRow&)> progressRow_;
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

  bool barShown_ = false;
  int lastPercent_ = -1;
  // Plain progress lines: the last one's tenth and time.
  int lastTenth_ = 0;
  Clock::time_point lastLine_;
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
