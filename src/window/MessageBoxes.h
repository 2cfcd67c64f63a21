// The message boxes of the window: modal, a title, a text, one OK button; and the one
// question, with Yes and No. The window takes them as an interface so that tests can answer
// them without a user.
#pragma once

#include <string>

namespace qv::window {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Both return once the box is dismissed; the event loop runs meanwhile.
  virtual void Warning(const std::string& title, const std::string& text) = 0;
  virtual void Error(const std::string& title, const std::string& text) = 0;
  // A question with a warning icon and the buttons Yes and No; No is the default and has the
  // focus, so that Return, Space or Escape pressed in haste answer No. True for Yes.
  virtual bool Question(const std::string& title, const std::string& text) = 0;
};

}  // namespace qv::window
