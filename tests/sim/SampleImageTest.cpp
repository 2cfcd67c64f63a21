// Sample images must be files the utility accepts: checked here with a small reader of our
// own rather than the utility's, so a fault in one cannot hide a fault in the other.
#include "SampleImage.h"

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Files.h"
#include "ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::mkimage {
namespace {

// One parsed S-record: its type character and its decoded bytes without the checksum, so bytes[0]
// is the count and, for S3 and S7, bytes[1..4] are the address.
struct Record {
  char type = 0;
  std::vector<std::uint8_t> bytes;  // count, address, data; checksum dropped
};

// Parses one CR LF line; fails the test when the line breaks the S-record rules.
Record ParseLine(const std::string& line) {
  Record r;
  EXPECT_GE(line.size(), 6u) << line;
  EXPECT_TRUE(line.ends_with("\r\n")) << line;
  EXPECT_EQ(line[0], 'S') << line;
  r.type = line[1];
  // The hex text lies between the two-character type prefix and the CR LF, hence four characters
  // fewer.
  const std::string hex = line.substr(2, line.size() - 4);
  EXPECT_EQ(hex.size() % 2, 0u) << line;
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
  std::vector<std::uint8_t> all;
  // Decoding goes on after a failed expectation, and the i + 1 bound skips a stray odd last digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    all.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  // A line with no hex digits leaves nothing to index, so it yields a record with no bytes.
  if (all.empty()) return r;
  // The count covers address, data and checksum, so it is one less than all decoded bytes: S309...
  // decodes to ten bytes with a count of 9.
  EXPECT_EQ(all[0] + 1u, all.size()) << "count of " << line;
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) sum += all[i];
  // The checksum is the complement of the low byte of the sum of all other bytes:
  // 09+00+01+00+00+01+02+03+04 = 0x14, whose complement is 0xEB.
  EXPECT_EQ(static_cast<std::uint8_t>(~sum), all.back()) << "checksum of " << line;
  r.bytes.assign(all.begin(), all.end() - 1);
  return r;
}

std::vector<Record> Parse(const std::string& text) {
  std::vector<Record> records;
  std::istringstream in(text);
  // getline drops only the '\n' and keeps the '\r', so the '\n' is put back for ParseLine to check
  // the full ending; the check after the loop catches a last line without one.
  for (std::string line; std::getline(in, line);) records.push_back(ParseLine(line + "\n"));
  EXPECT_TRUE(text.ends_with("\r\n"));
  return records;
}

// Big-endian; callers pass only S3 and S7 records, whose address field is four bytes wide.
std::uint32_t Address(const Record& r) {
  return std::uint32_t{r.bytes[1]} << 24 | std::uint32_t{r.bytes[2]} << 16 |
         std::uint32_t{r.bytes[3]} << 8 | r.bytes[4];
}

// The expected start address and data byte count of each section, matched by index.
struct Layout {
  const char* name;
  SampleRecipe recipe;
  std::vector<std::uint32_t> sectionStarts;
  std::vector<std::size_t> sectionSizes;
};
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class SampleImageLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(SampleImageLayout, IsAValidImageWithConsecutiveRecordsPerSection) {
  const Layout& c = GetParam();
  const std::vector<Record> records = Parse(MakeImage(c.recipe));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].type, '0');

  // After the S0 header, each section is a run of S3 records with consecutive addresses from its
  // start, closed by an S7 that names that start; next tracks the address the coming S3 must
  // carry.
  std::size_t section = 0;
  std::uint32_t next = c.sectionStarts.at(0);
  std::size_t inSection = 0;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const Record& r = records[i];
    ASSERT_TRUE(r.type == '3' || r.type == '7') << "record " << i;
    if (r.type == '3') {
      EXPECT_EQ(Address(r), next) << "record " << i;
      // Data length is the record less its count byte and four address bytes.
      EXPECT_LE(r.bytes.size() - 5, c.recipe.recordBytes);
      next += static_cast<std::uint32_t>(r.bytes.size() - 5);
      inSection += r.bytes.size() - 5;
      continue;
    }
    ASSERT_LT(section, c.sectionStarts.size());
    EXPECT_EQ(r.bytes.size(), 5u);
    EXPECT_EQ(Address(r), c.sectionStarts[section]) << "start address of section " << section;
    EXPECT_EQ(inSection, c.sectionSizes[section]) << "size of section " << section;
    ++section;
    // The next section's data must begin at its own start, not where the last section ended.
    if (section < c.sectionStarts.size()) next = c.sectionStarts[section];
    inSection = 0;
  }
  // Every expected section must have been closed by its own S7, and the image must end on one.
  EXPECT_EQ(section, c.sectionStarts.size());
  EXPECT_EQ(records.back().type, '7');
}

SampleRecipe Recipe(Kind kind, std::size_t size, std::size_t recordBytes = 32, int sections = 1) {
  SampleRecipe recipe;
  recipe.kind = kind;
  recipe.size = size;
  recipe.recordBytes = recordBytes;
  recipe.sections = sections;
  return recipe;
}

// DataSections expects 1001 bytes split as 334, 334, 333, with starts 0x10000 apart; LargeSections
// expects two halves of 0x18000, which exceed that step, so its starts are 0x20000 apart.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SampleImageLayout,
    ::testing::Values(
        Layout{"DefaultApplication", Recipe(Kind::Application, DefaultSize(Kind::Application)),
               {kApplicationBase}, {256 * 1024}},
        Layout{"DefaultData", Recipe(Kind::Data, DefaultSize(Kind::Data)), {kDataBase}, {65536}},
        Layout{"ShortLastRecord", Recipe(Kind::Application, 100, 32), {kApplicationBase}, {100}},
        Layout{"LargestRecords", Recipe(Kind::Application, 1000, 250), {kApplicationBase}, {1000}},
        Layout{"Empty", Recipe(Kind::Application, 0), {kApplicationBase}, {0}},
        Layout{"DataSections", Recipe(Kind::Data, 1001, 16, 3),
               {kDataBase, kDataBase + 0x10000, kDataBase + 0x20000}, {334, 334, 333}},
        // Sections bigger than the alignment must not overlap.
        Layout{"LargeSections", Recipe(Kind::Data, 0x30000, 250, 2),
               {kDataBase, kDataBase + 0x20000}, {0x18000, 0x18000}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SampleImage, HeaderNamesTheImage) {
  const std::string text = MakeImage(Recipe(Kind::Data, 10));
  const std::string name = "QV5713 PROGRAMS";
  std::string hex;
  for (char c : name) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    hex += pair;
  }
  // The count 0x12 is 18: two address bytes, the fifteen name bytes and the checksum.
  EXPECT_TRUE(text.starts_with("S0" + std::string("12") + "0000" + hex)) << text.substr(0, 50);
}

TEST(SampleImage, ContentFollowsTheSeed) {
  SampleRecipe a = Recipe(Kind::Application, 4096);
  SampleRecipe b = a;
  b.seed = 2;
  // The same recipe must give the same text every time, while a change of seed alone must change
  // it.
  EXPECT_EQ(MakeImage(a), MakeImage(a));
  EXPECT_NE(MakeImage(a), MakeImage(b));
}

TEST(SampleImage, KnownRecordsAreWrittenAsTheFormatSays) {
  const std::uint8_t data[] = {1, 2, 3, 4};
  EXPECT_EQ(SRecord('3', 0x00010000, 4, data), "S3090001000001020304EB\r\n");
  // An S7 has no data: 05+01 = 0x06, complement 0xF9; the S0 line sums to 05+41+42 = 0x88,
  // complement 0x77.
  EXPECT_EQ(SRecord('7', 0x00010000, 4, {}), "S70500010000F9\r\n");
  const std::uint8_t ab[] = {'A', 'B'};
  EXPECT_EQ(SRecord('0', 0, 2, ab), "S0050000414277\r\n");
}

TEST(SampleImage, CommandLineWritesTheFile) {
  const test::ScratchFolder folder("mkimage");
  // The real tool, given the options that match the recipe below, must write exactly what
  // MakeImage returns; the child is given up on after twenty seconds.
  const std::string out = folder / "qv_mkimage_test.hex";
  test::ChildProcess tool(QV_MKIMAGE_BINARY, {"--kind", "data", "--out", out, "--size", "300",
                                              "--record-bytes", "20", "--seed", "7",
                                              "--sections", "2"});
  ASSERT_EQ(tool.StartError(), "");
  const auto status = tool.Wait(test::Clock::now() + std::chrono::seconds(20));
  ASSERT_EQ(status, test::Exited(0)) << tool.Stderr();
  const std::string text = test::ReadFile(out);
  SampleRecipe recipe = Recipe(Kind::Data, 300, 20, 2);
  recipe.seed = 7;
  EXPECT_EQ(text, MakeImage(recipe));
}

}  // namespace
}  // namespace qv::mkimage
