/*
 * Builds the error box for an unhandled failure: a title from the running executable's file name,
 * the message with a closing full stop, and any throw while showing it swallowed.
 */
#include "window/ExceptionDisplay.h"

#include <QCoreApplication>

#include <cctype>

namespace qv::window {

std::string ApplicationTitle(std::string_view executablePath) {
  const std::size_t slash = executablePath.find_last_of("/\\");
  std::string_view name =
      slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  // With no dot, find gives npos and substr(0, npos) keeps the whole name; "a.b.exe" gives "a".
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // Starting at 1 leaves the first character as it is; an empty path gives an empty title.
  for (std::size_t i = 1; i < title.size(); ++i) {
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  }
  return title;
}

std::string ExceptionText(std::string_view message) {
  std::string text(message);
  // A message ending in '.', '!', ')' or a space gains nothing, since those sort at or below '.';
  // a letter or digit gains one: "timed out" becomes "timed out.".
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) {
    text += '.';
  }
  return text;
}

void ShowException(MessageBoxes& boxes, std::string_view message) {
  // Showing the box must not throw in turn; there is nobody left to catch it.
  try {
    // Without a QCoreApplication the path is empty, so the title is empty too.
    const std::string path = QCoreApplication::instance() != nullptr
                                 ? QCoreApplication::applicationFilePath().toStdString()
                                 : std::string();
    boxes.Error(ApplicationTitle(path), ExceptionText(message));
  } catch (...) {
  }
}

}  // namespace qv::window
