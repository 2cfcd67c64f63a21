#include "console/HumanSink.h"

#include <cstdio>

#include "console/AreaNames.h"
#include "console/ConsoleView.h"
#include "console/ShownText.h"
#include "console/TerminalCheck.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::console {

namespace {

// A plain progress line at most once per tenth of a step, or after this long.
constexpr std::chrono::seconds kPlainProgressEvery{5};
constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string BytesAndRecords(std::int64_t bytes, std::uint64_t records) {
  return std::to_string(bytes) + " bytes, " + std::to_string(records) + " records";
}

}  // namespace

std::string FittedBar(int percent, const std::string& detail, const std::string& time, int columns) {
  const auto bar = [percent](int width) {
    const int filled = percent * width / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] ";
  };
  const std::string tail = std::to_string(percent) + "%  " + time;
  const std::string full = bar(kBarWidth) + std::to_string(percent) + "%  " + detail + "  " + time;
  // The last column is left free: a terminal that wraps there would start a new line.
  const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : full.size();
  if (full.size() <= room) return full;
  // Narrower: first without the bytes and records, then a shorter bar, then no bar.
  const std::size_t withoutBar = tail.size() + 3;
  if (room >= withoutBar + kBarWidth) return bar(kBarWidth) + tail;
  if (room >= withoutBar + kNarrowestBar) return bar(static_cast<int>(room - withoutBar)) + tail;
  return tail.substr(0, room);
}

HumanSink::HumanSink(SharedConsole& console, std::string prefix, bool bar, Verbosity verbosity,
                     NowFunction now, ColumnsFunction columns)
    : console_(console),
      prefix_(std::move(prefix)),
      bar_(bar),
      verbosity_(verbosity),
      now_(std::move(now)),
      columns_(columns ? std::move(columns) : ColumnsFunction(StderrColumns)) {
  lastLine_ = now_();
}

void HumanSink::Line(const std::string& text) { console_.Out(prefix_, text); }

void HumanSink::RunStarted(const RunHeader& header) {
  if (Quiet()) return;
  Line((header.port != 0 ? "Port " + std::to_string(header.port) + ": " : std::string("Port: ")) +
       header.deviceText);
}

void HumanSink::Step(const StepFacts& step) {
  lastTenth_ = 0;
  lastLine_ = now_();
  if (row_) row_(ProgressRow{step.text, -1, 0, std::nullopt});
  EndProgress();
  if (Quiet()) return;
  if (verbosity_ == Verbosity::Verbose && step.previousSeconds) {
    // The step that ended: how long it took and, for a transfer, what went out.
    std::string took = "  (" + Fixed(*step.previousSeconds) + " s";
    if (step.previousArea) {
      took += ", " + std::string(HumanAreaName(*step.previousArea)) + " " +
              BytesAndRecords(step.previousBytes, step.previousRecords);
    }
    Line(took + ")");
  }
  Line(step.text);
}

void HumanSink::Progress(const ProgressFacts& progress) {
  const int percent = progress.percent;
  const double elapsed = progress.elapsedSeconds;
  const std::optional<double> left =
      percent > 0 && percent < 100 ? std::optional<double>(elapsed * (100 - percent) / percent) : std::nullopt;
  if (row_) {
    row_(ProgressRow{progress.step, percent, elapsed, left});
    return;
  }
  if (Quiet()) return;
  const std::string detail = progress.area ? BytesAndRecords(progress.bytes, progress.records)
                                           : std::to_string(progress.position) + "/" +
                                                 std::to_string(progress.maximum);
  if (bar_) {
    std::string time = MinutesSeconds(elapsed);
    if (left) time += ", " + MinutesSeconds(*left) + " left";
    console_.Bar(FittedBar(percent, detail, time, columns_()));
    return;
  }
  // Not a terminal (a log, a pipe): a plain line now and then, never a bar.
  const int tenth = percent / 10;
  const bool due = tenth > lastTenth_ || now_() - lastLine_ >= kPlainProgressEvery;
  if (!due) return;
  lastTenth_ = tenth;
  lastLine_ = now_();
  // Each line names its step, so that a log read from the middle still says what moved.
  std::string step = progress.step;
  if (progress.area) {
    char kib[32];
    std::snprintf(kib, sizeof kib, "%.0f KiB", static_cast<double>(progress.bytes) / 1024);
    step = std::string(HumanAreaName(*progress.area)) + " " + std::to_string(percent) + "% " + kib;
  } else if (progress.erasing) {
    step = std::string("erase ") + HumanAreaName(*progress.erasing) + " " + std::to_string(percent) + "%";
  } else {
    step += " " + std::to_string(percent) + "%";
  }
  Line("  " + step + "  " + detail + "  " + MinutesSeconds(elapsed));
}

void HumanSink::EndProgress() {
  if (bar_) console_.EndBar();
}

void HumanSink::Identified(const qv::InstrumentIdentity& identity) {
  if (Quiet()) return;
  Line("Instrument: " + IdentityText(identity));
}

void HumanSink::Message(MessageLevel level, const std::string& text, MessageLevel followLevel) {
  // Every line tagged, so that a script can sort standard error line by line; the blank
  // lines of a message box's text are left out. A message may carry a path, a device or a
  // system's words: nothing of it reaches the terminal raw.
  const std::string shown = ShownLines(text);
  console_.ErrLines(LevelName(level), LevelName(followLevel), prefix_, shown);
}

void HumanSink::StatusLine(const std::string& text, double) {
  if (!Quiet()) Line(text);
}

void HumanSink::Succeeded(const SentTotals& sent, double seconds) {
  if (Quiet()) return;
  const double rate = seconds > 0 ? static_cast<double>(sent.Bytes()) / seconds / 1024 : 0.0;
  Line("Sent: application " + std::to_string(sent.applicationBytes) + " bytes in " +
       std::to_string(sent.applicationRecords) + " records, chemistry set " + std::to_string(sent.dataBytes) +
       " bytes in " + std::to_string(sent.dataRecords) + " records; " + Fixed(seconds) + " s, " + Fixed(rate) +
       " KiB/s");
}

void HumanSink::Confirmation(const ConfirmationFacts& confirmation) {
  if (confirmation.confirmed && confirmation.after && !Quiet()) {
    Line("Confirmed: software " + qv::VersionText(confirmation.after->version) + ", chemistry set " +
         std::to_string(confirmation.after->chemistrySet));
  }
}

}  // namespace qv::console
