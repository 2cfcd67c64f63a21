// UTF-8 as a console window is given it: whole letters, however the writes cut the bytes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/ConsoleOutput.h"

namespace qv::console {
namespace {

// utf8 is the input and utf16 the text expected back, with U+FFFD for each piece that is not valid
// UTF-8.
struct DecodeCase {
  const char* name;
  std::string_view utf8;
  std::u16string utf16;
};

// A cut-short sequence gives one U+FFFD (the two bytes E2 82 before "z" give one), while an
// overlong, surrogate or out-of-range sequence gives one per byte: five bytes of "overlong" give
// five.
const DecodeCase kCases[] = {
    {"ascii", "Image folder: C:\\QV\r\n", u"Image folder: C:\\QV\r\n"},
    {"two bytes", "Pr\xC3\xBC" "fstand \xC3\x9C", u"Pr\u00FCfstand \u00DC"},
    {"greek", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", u"\u03A9\u03BC\u03AD\u03B3\u03B1"},
    {"three bytes", "\xE8\xA9\xA6\xE9\xA8\x93 \xE2\x80\xA6", u"\u8A66\u9A13 \u2026"},
    {"four bytes", "\xF0\x9F\x94\xA7!", u"\U0001F527!"},
    {"stray continuation", "a\x80z", u"a\uFFFDz"},
    {"cut short by a letter", "\xC3" "A\xE2\x82z", u"\uFFFDA\uFFFDz"},
    {"overlong", "\xC0\xAF\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"latin-1 byte", "Pr\xFC" "fstand", u"Pr\uFFFDfstand"},
};

class Utf8DecoderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8DecoderTest, WholeTextDecodesToItsLetters) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.Decode(GetParam().utf8), GetParam().utf16);
  // Whole input leaves nothing held for a later write.
  EXPECT_EQ(decoder.Held(), "");
}

// Every cut into two writes, and one byte a write, gives the same letters: a sequence
// cut at the end of a write is held until the next one completes it.
TEST_P(Utf8DecoderTest, TheSameLettersHoweverTheWritesCutTheBytes) {
  const std::string_view utf8 = GetParam().utf8;
  // cut runs from 0 to size inclusive, so an empty first write and an empty second write are both
  // tried.
  for (std::size_t cut = 0; cut <= utf8.size(); ++cut) {
    SCOPED_TRACE(cut);
    Utf8Decoder decoder;
    std::u16string text = decoder.Decode(utf8.substr(0, cut));
    text += decoder.Decode(utf8.substr(cut));
    EXPECT_EQ(text, GetParam().utf16);
    EXPECT_EQ(decoder.Held(), "");
  }
  Utf8Decoder decoder;
  std::u16string text;
  // One byte per write: every sequence longer than one byte must be held across calls.
  for (const char byte : utf8) text += decoder.Decode(std::string_view(&byte, 1));
  EXPECT_EQ(text, GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8DecoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             // Test names may hold only letters, digits and '_', so "above
                             // U+10FFFF" becomes "above_U_10FFFF".
                             if (c == ' ' || c == '+' || c == '-') c = '_';
                           }
                           return name;
                         });

TEST(Utf8DecoderTest, AnIncompleteSequenceIsHeldNotShown) {
  Utf8Decoder decoder;
  // F0 opens a four-byte sequence; with only two of its bytes present, "ok " is shown and the two
  // are held.
  EXPECT_EQ(decoder.Decode("ok \xF0\x9F"), u"ok ");
  EXPECT_EQ(decoder.Held(), "\xF0\x9F");
  // Three of four bytes are still not a letter, so nothing is shown yet.
  EXPECT_EQ(decoder.Decode("\x94"), u"");
  // The fourth byte completes the sequence, which comes out as one surrogate pair, followed by the
  // newline.
  EXPECT_EQ(decoder.Decode("\xA7\n"), u"\U0001F527\n");
  EXPECT_EQ(decoder.Held(), "");
}

}  // namespace
}  // namespace qv::console
