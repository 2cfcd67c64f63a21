#include "console/JsonLine.h"

#include <cmath>
#include <cstdio>

#include "console/ShownText.h"

namespace qv::console {

namespace {

// "\u001b": a character below U+10000 as a JSON escape.
std::string Escaped(char32_t code) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
  return escaped;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += Escaped(c);
    } else if (c >= 0x80) {
      const Utf8Char character = Utf8CharAt(text, i);
      if (character.length == 0) {
        // A byte that is not UTF-8 stands for the character of its value (Latin-1).
        out += Escaped(c);
      } else {
        // C1 controls and bidi overrides, still the same string once parsed.
        if (IsTerminalControl(character.code)) {
          out += Escaped(character.code);
        } else {
          out.append(text.substr(i, character.length));
        }
        // The whole sequence is skipped, for example three bytes for U+202E, so its continuation
        // bytes are never taken one by one. The continue avoids the extra ++i below.
        i += character.length;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonLine::Key(std::string_view key) {
  // text_ starts as "{", so a size above one means a field is already there and this one needs a
  // comma before it.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

JsonLine& JsonLine::Add(std::string_view key, std::string_view text) {
  Key(key);
  text_ += JsonString(text);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, std::int64_t number) {
  Key(key);
  text_ += std::to_string(number);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, std::uint64_t number) {
  Key(key);
  text_ += std::to_string(number);
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, double number) {
  Key(key);
  // JSON has no NaN or infinity, so such a value is written as null.
  if (!std::isfinite(number)) {
    text_ += "null";
    return *this;
  }
  char buffer[32];
  // Three decimals are always written, so 1.23456 becomes 1.235 and 2 becomes 2.000.
  std::snprintf(buffer, sizeof buffer, "%.3f", number);
  text_ += buffer;
  return *this;
}

JsonLine& JsonLine::Add(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::AddRaw(std::string_view key, std::string_view json) {
  Key(key);
  // The value is inserted exactly as given, so the caller must hand over valid JSON.
  text_ += json;
  return *this;
}

}  // namespace qv::console
