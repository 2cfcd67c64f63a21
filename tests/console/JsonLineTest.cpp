// A text as a JSON string: every control character, bidi override and byte that is not
// UTF-8 as a \u escape, so that a line of --json never drives the terminal that shows it,
// and valid UTF-8 parses back to itself.
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/JsonLine.h"

namespace qv::test {
namespace {

struct Case {
  std::string text;
  std::string json;
  std::string parsed;  // the string a JSON reader gets back
};

const std::vector<Case> kCases = {
    {"QV/5713 2.10", "\"QV/5713 2.10\"", "QV/5713 2.10"},
    {"C:\\a \"b\"", "\"C:\\\\a \\\"b\\\"\"", "C:\\a \"b\""},
    {"Gerät 中", "\"Gerät 中\"", "Gerät 中"},
    {"\x1b[2J\x1b]0;t\x07", "\"\\u001b[2J\\u001b]0;t\\u0007\"", "\x1b[2J\x1b]0;t\x07"},
    {"a\r\nb\t\x7f", "\"a\\r\\nb\\t\\u007f\"", "a\r\nb\t\x7f"},
    {"\xc2\x9b" "2J \xc2\x85", "\"\\u009b2J \\u0085\"", "\xc2\x9b" "2J \xc2\x85"},
    {"\xe2\x80\xae" "exe.txt \xe2\x81\xa6", "\"\\u202eexe.txt \\u2066\"", "\xe2\x80\xae" "exe.txt \xe2\x81\xa6"},
    // A byte that is not UTF-8 is read as the Latin-1 character of its value.
    {"\xff\x9b", "\"\\u00ff\\u009b\"", "\xc3\xbf\xc2\x9b"},
};

TEST(JsonLineTest, EscapesControlsBidiAndNonUtf8AndParsesBack) {
  for (const Case& c : kCases) {
    const std::string json = console::JsonString(c.text);
    EXPECT_EQ(json, c.json) << c.text;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString("[" + json + "]"), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_EQ(document.array().at(0).toString().toStdString(), c.parsed) << json;
  }
}

}  // namespace
}  // namespace qv::test
