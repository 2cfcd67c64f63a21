/*
 * Writes engine output for a console: repeated status texts are dropped, warnings go to err, and
 * the in-place progress bar on err is erased before any other line is written.
 */
#include "app/ConsoleView.h"

namespace qv::app {

std::string ConsoleText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

ConsoleView::ConsoleView(std::ostream& out, std::ostream& err, bool drawProgress)
    : out_(out), err_(err), drawProgress_(drawProgress) {}

void ConsoleView::ShowIdle() { status_.clear(); }

void ConsoleView::SetStatus(const std::string& text) {
  // ShowIdle empties status_, so the same text prints again in a later run.
  if (text == status_) return;
  status_ = text;
  EndProgress();
  out_ << text << '\n';
  out_.flush();
}

void ConsoleView::SetProgress(int position, int maximum) {
  if (!drawProgress_) return;
  // 37 of 200 gives 18 percent, then 18 * 40 / 100 = 7 marks; the bar is redrawn only when the
  // percent changes.
  const int percent = maximum > 0 ? position * 100 / maximum : 0;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (position == 0 && !barShown_) return;
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent << "% ";
  err_.flush();
  barShown_ = true;
}

void ConsoleView::EndProgress() {
  if (!barShown_) return;
  // 50 spaces cover the widest bar, 48 characters at 100%.
  err_ << "\r" << std::string(50, ' ') << "\r";
  err_.flush();
  barShown_ = false;
  lastPercent_ = -1;
}

void ConsoleView::ShowWarning(const std::string& text) {
  EndProgress();
  err_ << "warning: " << ConsoleText(text) << '\n';
  err_.flush();
}

}  // namespace qv::app
