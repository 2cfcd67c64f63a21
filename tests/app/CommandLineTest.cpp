// Arguments keep their bytes from argv to the options: UTF-8 as text, any other byte
// escaped and given back as it was.
#include <gtest/gtest.h>

#include <string>

#include "app/CommandLine.h"

namespace qv::test {
namespace {

struct BytesCase {
  const char* name;
  std::string bytes;
  bool validUtf8;  // read as the same text Qt reads
};
void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

const BytesCase kBytesCases[] = {
    {"Ascii", "/srv/images", true},
    {"Umlauts", "/srv/Pr\xC3\xBC" "fstand", true},
    {"FourByteSequence", "/srv/\xF0\x9F\x94\xA7", true},
    {"Latin1Byte", "/srv/Pr\xFC" "fstand", false},
    {"LoneContinuation", "/srv/\x80\xBF", false},
    {"CutSequence", "/srv/\xE2\x82", false},
    {"Overlong", "/srv/\xC0\xAF", false},
    {"EncodedSurrogate", "/srv/\xED\xB2\x80", false},
    {"AboveUnicode", "/srv/\xF4\x90\x80\x80", false},
    {"AllHighBytes", "\xFF\xFE\x80", false},
};

class ArgumentBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ArgumentBytesTest, ComeBackAsTheyWere) {
  const BytesCase& c = GetParam();
  const QString argument = app::ArgumentFromBytes(c.bytes);
  EXPECT_EQ(app::ArgumentBytes(argument), c.bytes);
  EXPECT_EQ(argument == QString::fromUtf8(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())),
            c.validUtf8);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentBytesTest, ::testing::ValuesIn(kBytesCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qv::test
