/*
 * Decodes a text one UTF-8 character at a time and copies it out. Each terminal control, and each
 * byte that begins no valid sequence, is replaced with a visible hex escape. ShownText and
 * ShownLines differ only in whether '\n' passes through as it is. Utf8CharAt does the decoding and
 * IsTerminalControl decides what is escaped; both can also be called on their own.
 */
#include "console/ShownText.h"

#include <cstdio>

namespace qv::console {

namespace {

std::string Escaped(const char* format, unsigned value) {
  // Eight bytes hold the longest escape, six characters, plus its NUL.
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Shown(std::string_view text, bool keepLineEnds) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = Utf8CharAt(text, i);
    // An invalid byte is escaped alone and the scan resumes at the very next byte, so one bad lead
    // byte does not swallow the valid characters after it.
    if (c.length == 0) {
      shown += Escaped("\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (keepLineEnds && c.code == U'\n') {
      shown += '\n';
    } else if (c.code < 0x80 && IsTerminalControl(c.code)) {
      shown += Escaped("\\x%02x", static_cast<unsigned>(c.code));
    } else if (IsTerminalControl(c.code)) {
      shown += Escaped("\\u%04x", static_cast<unsigned>(c.code));
    } else {
      shown.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  return shown;
}

}  // namespace

Utf8Char Utf8CharAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  char32_t code = 0;
  // Leads C0 and C1 could only start overlong two-byte forms, and F5 to FF only values past
  // U+10FFFF, so all of them fall to the invalid case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  return {length, code};
}

bool IsTerminalControl(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string ShownText(std::string_view text) { return Shown(text, false); }

std::string ShownLines(std::string_view text) { return Shown(text, true); }

}  // namespace qv::console
