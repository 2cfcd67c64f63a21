/*
 * Parses the window's arguments as the console does. An std::invalid_argument is shown in a box
 * and yields no options, while other exceptions pass on.
 */
#include "app/WindowOptions.h"

#include <stdexcept>

#include "app/ArgumentParser.h"
#include "window/ExceptionDisplay.h"

namespace qv::app {

std::optional<console::LaunchOptions> WindowOptions(const QStringList& arguments, window::MessageBoxes& boxes) {
  try {
    return ParseArguments(arguments);
  } catch (const std::invalid_argument& e) {
    window::ShowException(boxes, e.what());
    return std::nullopt;
  }
}

}  // namespace qv::app
