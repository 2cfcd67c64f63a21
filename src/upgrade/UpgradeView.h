// How the upgrade engine shows itself: the Program page's controls, the warning box and
// the success sound. The window maps it to widgets, the headless front end to stdout and
// stderr, tests to a recording fake. Called on the UI thread only.
#pragma once

#include <string>

namespace qv {

class UpgradeView {
 public:
  virtual ~UpgradeView() = default;

  // Notebook page 1, "Program".
  virtual void ShowProgramPage() = 0;
  virtual void SetConnectLabelEnabled(bool enabled) = 0;
  virtual void SetPortListEnabled(bool enabled) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  virtual std::string ButtonCaption() const = 0;
  virtual void SetButtonCaption(const std::string& caption) = 0;
  virtual void SetButtonEnabled(bool enabled) = 0;
  // Position is always within 0..maximum; maximum is 0..127 while erasing, 100 otherwise.
  virtual void SetProgress(int position, int maximum) = 0;
  // A modal warning box (OK button, exclamation icon, the window caption as title). The
  // caller goes on when it is dismissed; data events and timer ticks may be handled
  // meanwhile, nested.
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void Beep() = 0;
};

}  // namespace qv
