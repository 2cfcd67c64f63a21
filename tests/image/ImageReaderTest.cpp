#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ImageTestSupport.h"
#include "image/ImageReader.h"

namespace qv::image {
namespace {

using namespace std::string_literals;
using test::kS0Line;
using test::kS3Line;
using test::kS7Line;
using test::TempFolder;

std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ULL;
  return hash;
}

// ---------------------------------------------------------------------------------------
// HexPairToByte

struct PairCase {
  std::string text;
  std::int32_t value;
};

TEST(HexPairToByteTest, GivesTheToolsDigitValues) {
  const PairCase cases[] = {
      {"FF", 255},
      {"7F", 127},
      {"0a", 42},       // lower case is not refused: "a" is worth 42
      {"00", 0},
      {"09", 9},
      {"0A", 10},
      {"0F", 15},
      {"A5", 165},
      {"0:", 3},        // the signs between "9" and "A" fall onto 3..9
      {"0@", 9},
      {"0G", 16},       // "G".."Z": 16..35
      {"0Z", 35},
      {"0[", 36},       // between "Z" and "a": 36..41
      {"0`", 41},
      {"0f", 47},
      {"0g", 48},       // "g" to 127: 48..72
      {"0\x7f", 72},
      {"0\x80", 73},    // 128..175: 73..120
      {"0\xaf", 120},
      {"0\xb0", -128},  // from 176 up the byte wraps negative
      {"0\xff", -49},
      {"0\x00"s, -48},  // below "0": -48..-1
      {"0/", -1},
      {"G0", 256},
      {"\xff\xff", -833},
      {"12 and more", 18},  // only the first two characters count
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(HexPairToByte(c.text), c.value);
  }
}

// ---------------------------------------------------------------------------------------
// ParseImageRecord

struct RecordCase {
  const char* name;
  std::string line;
  ImageRecord expected;
};

TEST(ParseImageRecordTest, CutsFieldsAndChecksLikeTheInstrumentsTools) {
  const RecordCase cases[] = {
      {"S0 with a two-byte address", "S0050000414277\r\n", {"S0", "05", "00004142", "", "77"}},
      {"S3 data record", "S3090001000001020304EB\r\n", {"S3", "09", "00010000", "01020304", "EB"}},
      {"S7 end record", "S70500010000F9\r\n", {"S7", "05", "00010000", "", "F9"}},
      // Fields are found from the end of the line, which now is one character short.
      {"S3 ended by LF alone", "S3090001000001020304EB\n", {"", "09", "00010000", "0102030", "4E"}},
      {"S7 without a line end", "S70500010000F9", {"", "05", "00010000", "", "00"}},
      {"blank line", "\r\n", {"", "", "", "", "\r\n"}},
      {"end of the file", "", {"", "", "", "", ""}},
      {"lower case", "s3090001000001020304eb\r\n", {"", "09", "00010000", "01020304", "eb"}},
      {"a lone last byte", "S", {"", "", "", "", "S"}},
      {"two characters", "S3", {"", "", "", "", "S3"}},
      {"wrong checksum", "S3090001000001020304EC\r\n", {"", "09", "00010000", "01020304", "EC"}},
      // The sum is -1; the remainder keeps its sign, so the checksum must be worth 256.
      {"negative sum", "S10/G0\r\n", {"S1", "0/", "G0\r\n", "", "G0"}},
      // The count is not compared with the length of the line.
      {"count disagrees", "S3080001000001020304EC\r\n", {"S3", "08", "00010000", "01020304", "EC"}},
      {"S3 too short for its address", "S304001234B5\r\n", {"S3", "04", "001234B5", "", "B5"}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageRecord record = ParseImageRecord(c.line);
    EXPECT_EQ(record.RecordType, c.expected.RecordType);
    EXPECT_EQ(record.RecordCount, c.expected.RecordCount);
    EXPECT_EQ(record.RecordAddress, c.expected.RecordAddress);
    EXPECT_EQ(record.RecordData, c.expected.RecordData);
    EXPECT_EQ(record.RecordChecksum, c.expected.RecordChecksum);
  }
}

// ---------------------------------------------------------------------------------------
// ImageReader over small files

struct LineStep {
  std::string line;
  std::string type;
  std::int64_t bytesRead;
};

struct FileCase {
  const char* name;
  std::string content;
  std::vector<LineStep> steps;  // one per ReadImageLine, the last one past the end
  // Bytes of content the reader consumes in all: all of them unless a line is too long.
  std::size_t consumed = std::string::npos;
};

// The S0 line of kS0Line with nuls NUL bytes inside it: 16 + nuls bytes in all.
std::string S0WithNuls(std::size_t nuls) { return "S0050000" + std::string(nuls, '\0') + "414277\r\n"; }

// A well-formed S0 line of 1212 characters: count 03, address 0000, 600 zero pairs.
const std::string kLongS0 = "S0030000" + std::string(1200, '0') + "FC\r\n";

TEST(ImageReaderTest, ReadsLineByLine) {
  const std::string three = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);
  const FileCase cases[] = {
      {"the three-line image",
       three,
       {{std::string(kS0Line), "S0", 16}, {std::string(kS3Line), "S3", 40}, {std::string(kS7Line), "S7", 56},
        {"", "", 56}, {"", "", 56}}},
      {"a NUL byte inside a line is dropped and not counted",
       "S0050000\0" "414277\r\nS7050001\0\0" "0000F9\r\n"s,
       {{std::string(kS0Line), "S0", 16}, {std::string(kS7Line), "S7", 32}, {"", "", 32}}},
      {"the last line has no line end",
       std::string(kS0Line) + "S70500010000F9",
       {{std::string(kS0Line), "S0", 16}, {"S70500010000F9", "", 30}, {"", "", 30}}},
      {"lines ended by LF alone",
       "S0050000414277\nS70500010000F9\n",
       {{"S0050000414277\n", "", 15}, {"S70500010000F9\n", "", 30}, {"", "", 30}}},
      {"a lone last byte", std::string(kS0Line) + "S", {{std::string(kS0Line), "S0", 16}, {"S", "", 17}, {"", "", 17}}},
      {"a blank line", "\r\n", {{"\r\n", "", 2}, {"", "", 2}}},
      // Its checksum is right, but no record is longer than 516 characters: the line is read
      // one byte past the limit, keeps its first 1024, fails, and nothing more is read.
      {"a line longer than any record",
       kLongS0 + std::string(kS7Line),
       {{kLongS0.substr(0, 1024), "", 1025}, {"", "", 1025}, {"", "", 1025}},
       1025},
      // NUL bytes are no part of a record, but they count toward the line's limit: a file
      // of a few records and gigabytes of NULs is refused at its first kilobyte.
      {"NUL bytes that keep a line within the limit",
       S0WithNuls(1024 - 16) + std::string(kS7Line),
       {{std::string(kS0Line), "S0", 16}, {std::string(kS7Line), "S7", 32}, {"", "", 32}}},
      {"NUL bytes that make a line too long",
       S0WithNuls(1024 - 15) + std::string(kS7Line),
       {{std::string(kS0Line), "", 16}, {"", "", 16}},
       1025},
      {"NUL bytes alone", std::string(5000, '\0'), {{"", "", 0}, {"", "", 0}}, 1025},
      {"an empty file", "", {{"", "", 0}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.Write("image.hex", c.content);
    ImageReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.ImageFileName(), path);
    EXPECT_EQ(reader.ImageFileSize(), static_cast<std::int64_t>(c.content.size()));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("ReadImageLine #" + std::to_string(i + 1));
      reader.ReadImageLine();
      reader.ParseImageRecord();
      EXPECT_EQ(reader.CurrentLine(), c.steps[i].line);
      EXPECT_EQ(reader.RecordType(), c.steps[i].type);
      EXPECT_EQ(reader.ImageBytesRead(), c.steps[i].bytesRead);
    }
    const ImageRecord& end = reader.Record();
    EXPECT_EQ(end.RecordCount + end.RecordAddress + end.RecordData + end.RecordChecksum, "");
    EXPECT_FALSE(reader.ReadFailed());
    const std::string consumed = c.content.substr(0, c.consumed);
    EXPECT_EQ(reader.LineTooLong(), consumed.size() < c.content.size());
    EXPECT_EQ(reader.BytesConsumed(), static_cast<std::int64_t>(consumed.size()));
    EXPECT_EQ(reader.ContentHash(), Fnv1a64(consumed));
  }
}

TEST(ImageReaderTest, ContentHashIsFnv1a64OfEveryByteConsumed) {
  // Published FNV-1a 64 test vectors.
  const std::pair<std::string, std::uint64_t> vectors[] = {
      {"", 0xcbf29ce484222325ULL}, {"a", 0xaf63dc4c8601ec8cULL}, {"foobar", 0x85944171f73967e8ULL}};
  for (const auto& [content, hash] : vectors) {
    SCOPED_TRACE(content);
    TempFolder folder;
    ImageReader reader;
    ASSERT_TRUE(reader.Open(folder.Write("image.hex", content)));
    reader.ReadImageLine();
    EXPECT_EQ(reader.ContentHash(), hash);
  }

  // NUL bytes count although the line drops them; unread lines do not count yet.
  TempFolder folder;
  ImageReader reader;
  ASSERT_TRUE(reader.Open(folder.Write("image.hex", "a\0\n" "second line\n"s)));
  reader.ReadImageLine();
  EXPECT_EQ(reader.CurrentLine(), "a\n");
  EXPECT_EQ(reader.BytesConsumed(), 3);
  EXPECT_EQ(reader.ContentHash(), Fnv1a64("a\0\n"s));
}

TEST(ImageReaderTest, LinesStraddlingReadBlocksComeOutWhole) {
  // Lines of every length from 1 to 1024 characters put their ends at every offset within
  // a block; a NUL byte now and then lands on block edges too.
  std::string content;
  for (int i = 0; content.size() < 3 * ImageReader::kBufferSize; ++i) {
    std::string line(static_cast<std::size_t>(1 + (i * 37) % 1022), static_cast<char>('A' + i % 26));
    if (i % 7 == 0) line[line.size() / 2] = '\0';
    if (i % 3 == 0) line += '\r';
    content += line + '\n';
  }
  content += "last line without an end";

  std::vector<std::string> expected;
  std::string line;
  for (char c : content) {
    if (c != '\0') line += c;
    if (c == '\n') expected.push_back(std::exchange(line, std::string()));
  }
  expected.push_back(line);

  TempFolder folder;
  ImageReader reader;
  ASSERT_TRUE(reader.Open(folder.Write("big.hex", content)));
  std::int64_t bytesRead = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    reader.ReadImageLine();
    bytesRead += static_cast<std::int64_t>(expected[i].size());
    ASSERT_EQ(reader.CurrentLine(), expected[i]) << "line " << i + 1;
    ASSERT_EQ(reader.ImageBytesRead(), bytesRead) << "line " << i + 1;
  }
  reader.ReadImageLine();
  EXPECT_EQ(reader.CurrentLine(), "");
  EXPECT_EQ(reader.ImageBytesRead(), bytesRead);
  EXPECT_EQ(reader.BytesConsumed(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(reader.ContentHash(), Fnv1a64(content));
  EXPECT_FALSE(reader.ReadFailed());
}

TEST(ImageReaderTest, ReadsNothingOnceClosedOrWhenTheFileCannotBeOpened) {
  TempFolder folder;
  const std::string content = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);
  ImageReader reader;
  ASSERT_TRUE(reader.Open(folder.Write("image.hex", content)));
  reader.ReadImageLine();
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  // The rest of the file sits in the reader's block, but the file is closed.
  reader.ReadImageLine();
  EXPECT_EQ(reader.CurrentLine(), "");
  EXPECT_EQ(reader.ImageBytesRead(), 16);

  const std::string missing = folder / "missing.hex";
  EXPECT_FALSE(reader.Open(missing));
  EXPECT_EQ(reader.ImageFileName(), missing);
  EXPECT_EQ(reader.ImageBytesRead(), 0);
  reader.ReadImageLine();
  EXPECT_EQ(reader.CurrentLine(), "");
}

// A reading that expects an earlier reading's blocks hands out exactly the bytes of the
// blocks that are still as they were read, up to the first one that is not.
TEST(ImageReaderTest, UsesNoBlockThatDiffersFromTheBlocksOfAnEarlierReading) {
  constexpr std::size_t kBlock = ImageReader::kBufferSize;
  std::string content;
  for (int i = 0; content.size() < 2 * kBlock + kBlock / 2; ++i) {
    content += std::string(static_cast<std::size_t>(1 + (i * 53) % 300), static_cast<char>('A' + i % 26)) + "\r\n";
  }
  TempFolder folder;
  ImageReader first;
  ASSERT_TRUE(first.Open(folder.Write("image.hex", content)));
  do {
    first.ReadImageLine();
  } while (!first.CurrentLine().empty());
  const BlockDigests checked = first.Blocks();
  // Windows keeps writers out of a file that is open for reading.
  first.Close();
  EXPECT_EQ(checked.digests.size(), 3u);
  EXPECT_EQ(checked.bytes, static_cast<std::int64_t>(content.size()));

  const auto withByte = [&](std::size_t at, char value) {
    std::string now = content;
    now[at] = value;
    return now;
  };
  const struct {
    const char* name;
    std::string now;
    std::size_t handedOut;  // bytes of content the second reading gives
    bool changed;
  } cases[] = {
      {"unchanged", content, content.size(), false},
      {"first byte", withByte(0, 'x'), 0, true},
      {"last byte of a block", withByte(kBlock - 1, 'x'), 0, true},
      {"first byte of a block", withByte(kBlock, 'x'), kBlock, true},
      {"a line end", withByte(content.rfind('\n', 2 * kBlock + 100), ' '), 2 * kBlock, true},
      {"cut at a block's end", content.substr(0, 2 * kBlock), 2 * kBlock, true},
      {"cut by a byte", content.substr(0, content.size() - 1), 2 * kBlock, true},
      {"emptied", "", 0, true},
      // Everything checked is handed out; the reading finds the rest where it looks past it.
      {"extended", content + "more\r\n", content.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageReader reader;
    reader.ExpectBlocks(checked);
    ASSERT_TRUE(reader.Open(folder.Write("image.hex", c.now)));
    std::string handedOut;
    do {
      reader.ReadImageLine();
      handedOut += reader.CurrentLine();
    } while (!reader.CurrentLine().empty());
    EXPECT_EQ(handedOut, content.substr(0, c.handedOut));
    EXPECT_EQ(reader.ContentChanged(), c.changed);
    EXPECT_EQ(reader.ReadFailed(), c.changed);
    // Nothing more is read once a block has differed.
    reader.ReadImageLine();
    EXPECT_EQ(reader.CurrentLine(), "");
  }
}

}  // namespace
}  // namespace qv::image
