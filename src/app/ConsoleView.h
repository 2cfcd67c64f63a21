// The engine's view for the headless front end: each new status text as a line on stdout,
// every message box as a "warning: " line on stderr, and a progress bar on stderr when it
// is a terminal.
#pragma once

#include <ostream>
#include <string>

#include "upgrade/UpgradeView.h"

namespace qv::app {

class ConsoleView final : public qv::UpgradeView {
 public:
  ConsoleView(std::ostream& out, std::ostream& err, bool drawProgress);

  // The idle form shows nothing on a console: its port settings are no step of a run.
  void ShowRunning() override {}
  void ShowIdle() override;
  void SetStatus(const std::string& text) override;
  void SetProgress(int position, int maximum) override;
  void ShowWarning(const std::string& text) override;
  void Beep() override {}
  void RunEnded(qv::RunOutcome) override {}

  // Clears a drawn progress bar so the next line starts clean.
  void EndProgress();

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool drawProgress_;
  bool barShown_ = false;
  int lastPercent_ = -1;
  std::string status_;
};

// text with every CR LF written as a newline.
std::string ConsoleText(const std::string& text);

}  // namespace qv::app
