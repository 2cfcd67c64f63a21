// Outside text (what an instrument answered, a device name or path, a folder or file name,
// a field of the service record) as it may be shown to a person on a terminal: nothing in
// it may move the cursor, clear the screen, set a title, ring the bell or turn the line
// around. Each character that could is written as a visible escape instead:
//
//   \xHH    a C0 control (00 to 1F), DEL (7F), or a byte that is not part of valid UTF-8
//   \uHHHH  a C1 control (U+0080 to U+009F, as UTF-8) or a bidi embedding, override or
//           isolate (U+202A to U+202E, U+2066 to U+2069)
//
// with lower-case hex digits; every other character, UTF-8 included, is kept as it is, so a
// text without such characters comes out byte for byte. A backslash is kept as well (a
// Windows path reads as it is), so the escapes are for reading, not for reversing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::console {

// One character of a UTF-8 text: its length in bytes and its code point. length 0: the
// byte there begins no valid sequence (overlong forms and surrogates included).
struct Utf8Char {
  std::size_t length = 0;
  char32_t code = 0;
};
Utf8Char Utf8CharAt(std::string_view text, std::size_t i);

// A character that drives a terminal or reorders a line: C0, DEL, C1, and the bidi
// embeddings, overrides and isolates.
bool IsTerminalControl(char32_t code);

// text on one line, every such character and every byte that is not UTF-8 escaped.
std::string ShownText(std::string_view text);
// The same for a text whose '\n' are the caller's own line ends: they are kept.
std::string ShownLines(std::string_view text);

}  // namespace qv::console
