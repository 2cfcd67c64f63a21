// Outside text as a person sees it on a terminal: every character that could drive the
// terminal or turn the line around is a visible escape; all else is kept byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ShownText.h"

namespace qv::test {
namespace {

struct Case {
  std::string text;
  std::string shown;       // ShownText
  std::string shownLines;  // ShownLines: the same but for '\n'
};

const std::vector<Case> kCases = {
    {"", "", ""},
    {"/dev/simUSB0 (FT232R USB UART)", "/dev/simUSB0 (FT232R USB UART)",
     "/dev/simUSB0 (FT232R USB UART)"},
    {"C:\\images\\x1b", "C:\\images\\x1b", "C:\\images\\x1b"},
    {"Gerät ü 中 😀", "Gerät ü 中 😀", "Gerät ü 中 😀"},
    {"QV/5713 \x1b[2J 2.10", "QV/5713 \\x1b[2J 2.10", "QV/5713 \\x1b[2J 2.10"},
    {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
    {"a\tb\rc\nd", "a\\x09b\\x0dc\\x0ad", "a\\x09b\\x0dc\nd"},
    {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
    {"\x1f \x20 \x7e \x7f", "\\x1f \x20 \x7e \\x7f", "\\x1f \x20 \x7e \\x7f"},
    // C1 controls as UTF-8: U+009B is the one-character CSI.
    {"\xc2\x9b" "2J \xc2\x80 \xc2\x9f \xc2\xa0", "\\u009b2J \\u0080 \\u009f \xc2\xa0",
     "\\u009b2J \\u0080 \\u009f \xc2\xa0"},
    // The bidi embeddings, overrides and isolates; their neighbours are kept.
    {"\xe2\x80\xaa \xe2\x80\xae \xe2\x80\xa9 \xe2\x80\xaf", "\\u202a \\u202e \xe2\x80\xa9 \xe2\x80\xaf",
     "\\u202a \\u202e \xe2\x80\xa9 \xe2\x80\xaf"},
    {"\xe2\x81\xa6 \xe2\x81\xa9 \xe2\x81\xa5 \xe2\x81\xaa", "\\u2066 \\u2069 \xe2\x81\xa5 \xe2\x81\xaa",
     "\\u2066 \\u2069 \xe2\x81\xa5 \xe2\x81\xaa"},
    // Bytes that are not UTF-8: a lone C1 byte, 0xFF, an overlong '/', a surrogate, a cut
    // sequence; each byte on its own.
    {"\x9b" "2J", "\\x9b2J", "\\x9b2J"},
    {"\xff", "\\xff", "\\xff"},
    {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    {"x\xe2\x80", "x\\xe2\\x80", "x\\xe2\\x80"},
};

TEST(ShownTextTest, EscapesWhatDrivesATerminalAndKeepsTheRest) {
  for (const Case& c : kCases) {
    EXPECT_EQ(console::ShownText(c.text), c.shown) << c.text;
    EXPECT_EQ(console::ShownLines(c.text), c.shownLines) << c.text;
    // Shown text may pass a second time on its way out (a message made of shown parts).
    EXPECT_EQ(console::ShownText(c.shown), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace qv::test
