// One JSON object on one line, for --json: built field by field in the order given.
// Texts are taken as UTF-8. Control characters (C0, DEL, C1), the bidi embeddings, overrides
// and isolates (U+202A to U+202E, U+2066 to U+2069) and any byte that is not valid UTF-8 are
// written as \u escapes, so that every line parses whatever an instrument or a file name
// holds, and a terminal that shows the line is never driven by it. A string of valid UTF-8
// parses back to itself; a byte that is not UTF-8 is taken for the Latin-1 character of its
// value (0xE9 parses as U+00E9), since JSON has no way to carry a byte that is no text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::console {

class JsonLine {
 public:
  JsonLine& Add(std::string_view key, std::string_view text);
  JsonLine& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
  JsonLine& Add(std::string_view key, std::int64_t number);
  JsonLine& Add(std::string_view key, int number) { return Add(key, static_cast<std::int64_t>(number)); }
  JsonLine& Add(std::string_view key, std::uint64_t number);
  JsonLine& Add(std::string_view key, double number);
  JsonLine& Add(std::string_view key, bool value);
  // A value already in JSON (an array or an object built elsewhere).
  JsonLine& AddRaw(std::string_view key, std::string_view json);

  // The object, without a line end.
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace qv::console
