// How a failure that nothing else handles is shown: an error box titled with the
// application title, the message as its text.
#pragma once

#include <string>
#include <string_view>

#include "window/MessageBoxes.h"

namespace qv::window {

// The executable's file name up to its first ".", the first character as it is and the
// others in lower case: "QV5713-Upgrade.exe" gives "Qv5713-upgrade".
std::string ApplicationTitle(std::string_view executablePath);

// The message, with "." added when its last character sorts above ".".
std::string ExceptionText(std::string_view message);

// The box, titled with the title of the running executable.
void ShowException(MessageBoxes& boxes, std::string_view message);

// Runs handler; whatever it throws is shown with ShowException and goes no further. No
// exception may reach Qt's event loop.
template <typename Handler>
void RunHandler(MessageBoxes& boxes, Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(boxes, e.what());
  } catch (...) {
    ShowException(boxes, "Unknown exception");
  }
}

}  // namespace qv::window
