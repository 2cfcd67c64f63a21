/*
 * Writes the lines of one or several runs to stdout and stderr and keeps a bar, or a block of live
 * rows, at the bottom of stderr. Before each line, the rows drawn last are erased by moving the
 * cursor up and clearing. After the line they are drawn again, so lines scroll above the rows.
 * drawn_ holds how many rows are on screen and barWidth_ how wide the bar is; Erase and EndBar use
 * them to take the rows or the bar off. Progress redraws at most once per kRedrawEvery unless the
 * step changed.
 */
#include "console/SharedConsole.h"

#include <algorithm>

#include "console/ConsoleView.h"
#include "console/ShownText.h"

namespace qv::console {

namespace {

// The rows are redrawn at most this often: a terminal needs no more, and each redraw of
// eight rows costs more than the progress that moved them.
constexpr std::chrono::milliseconds kRedrawEvery{200};
// Back to the start of the line n lines up, and everything below the cursor cleared.
std::string CursorUp(std::size_t lines) { return "\x1b[" + std::to_string(lines) + "F\x1b[J"; }

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

SharedConsole::SharedConsole(std::ostream& out, std::ostream& err, bool rows, NowFunction now)
    : out_(out), err_(err), rows_(rows), now_(std::move(now)) {}

void SharedConsole::Out(const std::string& prefix, const std::string& line) {
  EndBar();
  Erase();
  out_ << ShownText(prefix) << ShownText(line) << '\n';
  out_.flush();
  Redraw(true);
}

void SharedConsole::Err(const char* level, const std::string& prefix, const std::string& line) {
  // A message keeps the bar on screen as it was: the state a failure or a stop left.
  if (barWidth_ > 0) {
    err_ << '\n';
    barWidth_ = 0;
  }
  Erase();
  err_ << level << ": " << ShownText(prefix) << ShownText(line) << '\n';
  err_.flush();
  Redraw(true);
}

void SharedConsole::ErrLines(const char* level, const char* followLevel, const std::string& prefix,
                             const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are skipped except the first, so an empty text still gives one line; e.g.
    // "a\n\nb" gives "a" with level and "b" with followLevel.
    if (end > start || start == 0) Err(start == 0 ? level : followLevel, prefix, text.substr(start, end - start));
    start = end + 1;
  }
}

void SharedConsole::Bar(const std::string& bar) {
  const std::string shown = ShownText(bar);
  err_ << '\r' << shown;
  // What is left of a longer bar drawn before is blanked.
  if (shown.size() < barWidth_) err_ << std::string(barWidth_ - shown.size(), ' ') << '\r' << shown;
  err_.flush();
  // Kept as the widest bar so far, so a later EndBar blanks all of it.
  barWidth_ = std::max(barWidth_, shown.size());
}

void SharedConsole::EndBar() {
  if (barWidth_ == 0) return;
  err_ << '\r' << std::string(barWidth_, ' ') << '\r';
  err_.flush();
  barWidth_ = 0;
}

std::size_t SharedConsole::AddRow(const std::string& port, const std::string& device) {
  table_.push_back(Row{ShownText(port), ShownText(device), {}, -1, {}});
  return table_.size() - 1;
}

void SharedConsole::SetRow(std::size_t index, const ProgressRow& progress) {
  Row& row = table_.at(index);
  const bool newStep = row.step != progress.step;
  row.step = progress.step;
  row.percent = progress.percent;
  // Elapsed time is shown only once the step has a percent.
  row.time = progress.percent >= 0 ? MinutesSeconds(progress.elapsedSeconds) : std::string();
  if (progress.leftSeconds) row.time += ", " + MinutesSeconds(*progress.leftSeconds) + " left";
  // Only a change of step forces a redraw; a moving percent waits for the redraw interval.
  Redraw(newStep);
}

void SharedConsole::EndRow(std::size_t index, const std::string& outcome) {
  Row& row = table_.at(index);
  row.step = outcome;
  row.percent = -1;
  row.time.clear();
  Redraw(true);
}

void SharedConsole::EndRows() {
  Erase();
  // With rows_ off, Redraw does nothing from here on.
  rows_ = false;
}

void SharedConsole::Erase() {
  if (drawn_ == 0) return;
  err_ << CursorUp(drawn_);
  drawn_ = 0;
}

void SharedConsole::Draw() {
  std::size_t portWidth = 0;
  std::size_t deviceWidth = 0;
  std::size_t stepWidth = 0;
  for (const Row& row : table_) {
    portWidth = std::max(portWidth, row.port.size());
    deviceWidth = std::max(deviceWidth, row.device.size());
    stepWidth = std::max(stepWidth, row.step.size());
  }
  for (const Row& row : table_) {
    std::string line = Padded(row.port, portWidth) + "  " + Padded(row.device, deviceWidth) + "  " +
                       Padded(row.step, stepWidth);
    // The percent is padded to 4 characters, e.g. "5%" followed by two spaces, so the times of all
    // rows line up.
    if (row.percent >= 0) line += "  " + Padded(std::to_string(row.percent) + "%", 4) + "  " + row.time;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    err_ << line << '\n';
  }
  err_.flush();
  drawn_ = table_.size();
  lastDraw_ = now_();
}

void SharedConsole::Redraw(bool now) {
  if (!rows_ || table_.empty()) return;
  // The first draw, with drawn_ at 0, is never held back by the interval.
  if (!now && drawn_ > 0 && now_() - lastDraw_ < kRedrawEvery) return;
  Erase();
  Draw();
}

}  // namespace qv::console
