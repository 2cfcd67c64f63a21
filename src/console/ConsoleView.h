// The engine's view for the console front ends. Human form: each new status text as a line
// on stdout, the instrument's identity, progress (a bar on stderr when it is a terminal,
// otherwise a plain line on stdout now and then), a summary after success; every message as
// a "warning: " line on stderr. With --json the same events as JSON Lines on stdout (the
// messages still go to stderr as well). Quiet: warnings and errors only.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "app/LaunchOptions.h"
#include "console/ResultLine.h"
#include "upgrade/UpgradeView.h"

namespace qv::app {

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

  void ShowRunning() override {}
  // The idle form shows nothing on a console: its port settings are no step of a run.
  void ShowIdle() override;
  void SetStatus(qv::Step step) override;
  void SetProgress(int position, int maximum) override;
  void ShowWarning(const std::string& text) override;
  void Beep() override {}
  void RunEnded(qv::RunOutcome outcome) override;
  void Identified(const qv::InstrumentIdentity& identity) override;
  void Sent(qv::Area area, std::size_t bytes, bool record) override;

  // bytes of what was reported Sent never reached the port's driver (a stop, a flush): they
  // are the last ones sent, and leave the totals, with every record they were part of.
  void Withheld(std::uint64_t bytes);

  // The front end's own messages: "error: " and "note: " lines on stderr (and a message
  // event with --json). Errors show when quiet too; notes do as well, they say what to do.
  void Error(const std::string& text);
  void Note(const std::string& text);
  // The last JSON object of a run (--json only): outcome, exit code, bytes, duration.
  void Result(const std::string& outcome, int exitCode, std::optional<int> signal = std::nullopt);

  // Clears a drawn progress bar so the next line starts clean.
  void EndProgress();

 private:
  void Json(const std::string& line);
  void Message(const char* level, const std::string& text);
  double Seconds(Clock::time_point since) const;
  bool Quiet() const { return style_.verbosity == Verbosity::Quiet; }
  bool Human() const { return !style_.json; }
  // "1234 bytes, 56 records" of the step's area, or "" outside a transfer.
  std::string SentSoFar() const;

  std::ostream& out_;
  std::ostream& err_;
  ConsoleStyle style_;
  NowFunction now_;
  Clock::time_point started_;
  Clock::time_point stepStarted_;
  // The step whose status was shown last; none at the idle form.
  std::optional<qv::Step> step_;
  // The area being programmed, while a programming step runs.
  std::optional<qv::Area> area_;
  SentTotals totals_;
  // The latest sends, newest last, as far back as kSendsKept bytes: what Withheld may take
  // back out of the totals.
  struct Send {
    qv::Area area;
    std::size_t bytes;
    bool record;
  };
  std::deque<Send> lastSends_;
  std::uint64_t lastSendsBytes_ = 0;
  std::optional<qv::RunOutcome> outcome_;

  bool barShown_ = false;
  int lastPercent_ = -1;
  // Plain progress lines: the last one's tenth and time.
  int lastTenth_ = 0;
  Clock::time_point lastLine_;
};

// text with every CR LF written as a newline.
std::string ConsoleText(const std::string& text);

// The identity as a person reads it: "QV/5713 2.10: software 2.10, chemistry set 36;
// the upgrade programs the application (current: 2.24) and the chemistry set (current: 37)".
std::string IdentityText(const qv::InstrumentIdentity& identity);

// "0:07", "12:34": minutes and seconds.
std::string MinutesSeconds(double seconds);

}  // namespace qv::app
