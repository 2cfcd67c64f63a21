/*
 * Words a mode's messages for stderr and builds a run's sink: WriteMessage tags each shown line
 * through LevelName, and MakeConsoleSink picks the JSON or the human sink, both writing to one
 * shared console.
 */
#include "console/ConsoleSink.h"

#include "console/HumanSink.h"
#include "console/JsonSink.h"
#include "console/ShownText.h"

namespace qv::console {

const char* LevelName(MessageLevel level) {
  switch (level) {
    case MessageLevel::Warning: return "warning";
    case MessageLevel::Error: return "error";
    case MessageLevel::Note: return "note";
  }
  return "error";
}

void WriteMessage(std::ostream& err, MessageLevel level, const std::string& text) {
  const std::string shown = ShownLines(text);
  std::size_t start = 0;
  while (start <= shown.size()) {
    std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    // Empty pieces after the first are dropped, so "a\n\nb" gives two tagged lines and a trailing
    // newline adds none; an empty text still gives one bare tag, since start is 0.
    if (end > start || start == 0) err << LevelName(level) << ": " << shown.substr(start, end - start) << '\n';
    start = end + 1;
  }
  err.flush();
}

std::unique_ptr<ConsoleSink> MakeConsoleSink(SharedConsole& console, ConsoleStyle style, std::string portJson,
                                             std::string prefix) {
  if (style.json) return std::make_unique<JsonSink>(console, std::move(portJson), std::move(prefix));
  return std::make_unique<HumanSink>(console, std::move(prefix), style.terminal, style.verbosity);
}

}  // namespace qv::console
