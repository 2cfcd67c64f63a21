#include "app/WindowOptions.h"

#include <stdexcept>

#include "app/ArgumentParser.h"
#include "window/ExceptionDisplay.h"

namespace qv::app {

std::optional<LaunchOptions> WindowOptions(const QStringList& arguments, MessageBoxes& boxes) {
  try {
    return ParseArguments(arguments);
  } catch (const std::invalid_argument& e) {
    ShowException(boxes, e.what());
    return std::nullopt;
  }
}

}  // namespace qv::app
