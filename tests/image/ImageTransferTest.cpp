#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Files.h"
#include "ImageTestSupport.h"
#include "image/ImageTransfer.h"

namespace qv::image {
namespace {

using test::FileCounts;
using test::kS0Line;
using test::kS3Line;
using test::kS7Line;
using test::kSmallImage;
using test::Lines;
using test::WriteImage;
using test::TempFolder;
using Step = ImageTransfer::StepKind;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kApplication = ImageKind::Application;
constexpr auto kData = ImageKind::Data;


const char* Name(Step step) {
  switch (step) {
    case Step::Frame: return "Frame";
    case Step::EndByte: return "EndByte";
    case Step::EndOfImage: return "EndOfImage";
    case Step::Error: return "Error";
    case Step::PaddingFollows: return "PaddingFollows";
  }
  return "?";
}

// Advances until the transfer is over (EndOfImage, Error, or the application's EndByte), or
// leaves the padding to be read apart (PaddingFollows).
std::vector<std::string> RunToEnd(ImageTransfer& transfer) {
  std::vector<std::string> steps;
  while (transfer.IsOpen()) {
    steps.push_back(Name(transfer.Advance()));
    if (steps.back() == std::string("PaddingFollows")) break;
  }
  return steps;
}

// ---------------------------------------------------------------------------------------
// Paths, texts and percentages


TEST(PercentOfTest, DropsTheRemainderAndNeverOverflows) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t part, whole;
    int percent;
  } cases[] = {
      {40, 56, 71},     {16, 56, 28},       {56, 56, 100},          {0, 56, 0},
      {1, 3, 33},       {2, 3, 66},         {99, 100, 99},          {57, 56, 100},
      {-1, 56, 0},      {5, 0, 0},          {0, 0, 0},              {kMax, kMax, 100},
      {kMax / 2, kMax, 49}, {kMax - 1, kMax, 99}, {kMax / 100 + 1, kMax, 1},
      // 16 GiB read of a 20 GiB file: 100 * part overflows 32 bits by far.
      {std::int64_t{16} << 30, std::int64_t{20} << 30, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + " of " + std::to_string(c.whole));
    EXPECT_EQ(PercentOf(c.part, c.whole), c.percent);
  }
}

// ---------------------------------------------------------------------------------------
// Opening

TEST(ImageTransferTest, RefusesFilesThatCannotStartATransfer) {
  const struct {
    const char* name;
    ImageKind kind;
    const char* content;  // nullptr: no file at all
    ImageTransfer::OpenResult result;
    const char* message;  // after the path
  } cases[] = {
      {"missing application", kApplication, nullptr, ImageTransfer::OpenResult::CannotOpen, ""},
      {"missing data", kData, nullptr, ImageTransfer::OpenResult::CannotOpen, ""},
      {"empty application", kApplication, "", ImageTransfer::OpenResult::NotSRecord,
       " is corrupted."},
      {"empty data", kData, "", ImageTransfer::OpenResult::NotSRecord,
       " is not a valid Motorola S-record hex file."},
      {"data starting with S3", kData, "S3090001000001020304EB\r\nS70500010000F9\r\n",
       ImageTransfer::OpenResult::NotSRecord, " is not a valid Motorola S-record hex file."},
      {"S0 with a wrong checksum", kApplication, "S0050000414278\r\n",
       ImageTransfer::OpenResult::NotSRecord, " is corrupted."},
      {"S0 in lower case", kApplication, "s0050000414277\r\n", ImageTransfer::OpenResult::NotSRecord,
       " is corrupted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder / ImageFileNameFor(c.kind);
    if (c.content != nullptr) WriteImage(folder, c.kind, c.content);
    const FileCounts counts;

    ImageTransfer transfer(c.kind);
    EXPECT_EQ(transfer.Open(folder.Path()), c.result);
    EXPECT_FALSE(transfer.IsOpen());
    if (c.result == ImageTransfer::OpenResult::CannotOpen) {
      EXPECT_EQ(transfer.Message(), CannotOpenMessage(c.kind, path));
    } else {
      EXPECT_EQ(transfer.Message(), path + c.message);
    }
    EXPECT_EQ(counts.Opened(), counts.Closed());
  }
}

TEST(ImageTransferTest, MessagesAreTheUsersTexts) {
  EXPECT_EQ(CannotOpenMessage(kApplication, "C:\\QV\\Application.hex"),
            "Cannot open the file C:\\QV\\Application.hex.");
  EXPECT_EQ(CannotOpenMessage(kData, "C:\\QV\\Programs.hex"),
            "Cannot open the hex file C:\\QV\\Programs.hex.");
  EXPECT_EQ(NotSRecordMessage(kApplication, "A.hex"), "A.hex is corrupted.");
  EXPECT_EQ(NotSRecordMessage(kData, "P.hex"), "P.hex is not a valid Motorola S-record hex file.");
  EXPECT_EQ(ErrorReadingMessage("P.hex"), "Error reading P.hex.");
}

TEST(ImageTransferTest, ACancelledTransferLetsTheNextRunOpenTheFileAgain) {
  TempFolder folder;
  WriteImage(folder, kData, kSmallImage);
  const FileCounts counts;
  ImageTransfer first(kData);
  ASSERT_EQ(first.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
  ASSERT_EQ(first.Advance(), Step::Frame);
  first.Close();
  first.Close();

  ImageTransfer second(kData);
  ASSERT_EQ(second.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
  EXPECT_EQ(second.Advance(), Step::Frame);
  EXPECT_EQ(second.Frame(), (Bytes{0x09, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xEB}));
  second.Close();
  EXPECT_EQ(counts.Opened(), 2u);
  EXPECT_EQ(counts.Closed(), 2u);
}

// ---------------------------------------------------------------------------------------
// The 56-byte image, step by step

TEST(ImageTransferTest, SmallImageAsApplication) {
  TempFolder folder;
  WriteImage(folder, kApplication, kSmallImage);
  const FileCounts counts;
  ImageTransfer transfer(kApplication);
  ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
  EXPECT_EQ(transfer.Percent(), 28);

  ASSERT_EQ(transfer.Advance(), Step::Frame);
  EXPECT_EQ(transfer.Frame(), (Bytes{0x09, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xEB}));
  EXPECT_EQ(transfer.Percent(), 71);
  EXPECT_TRUE(transfer.IsOpen());

  ASSERT_EQ(transfer.Advance(), Step::EndByte);
  EXPECT_EQ(transfer.Percent(), 100);
  EXPECT_TRUE(transfer.Frame().empty());
  EXPECT_FALSE(transfer.IsOpen());
  EXPECT_EQ(counts.Closed(), 1u);

  // A late acknowledgement finds no next line: an orderly error, no second close.
  EXPECT_EQ(transfer.Advance(), Step::Error);
  EXPECT_EQ(transfer.Message(), "Error reading " + (folder / "Application.hex") + ".");
  EXPECT_EQ(counts.Closed(), 1u);
}

TEST(ImageTransferTest, SmallImageAsData) {
  TempFolder folder;
  WriteImage(folder, kData, kSmallImage);
  const FileCounts counts;
  ImageTransfer transfer(kData);
  ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);

  ASSERT_EQ(transfer.Advance(), Step::Frame);
  EXPECT_EQ(transfer.Frame(), (Bytes{0x09, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xEB}));
  EXPECT_EQ(transfer.Percent(), 71);

  ASSERT_EQ(transfer.Advance(), Step::EndByte);
  EXPECT_EQ(transfer.Percent(), 100);
  EXPECT_TRUE(transfer.IsOpen()) << "the data image goes on after an S7 line";

  ASSERT_EQ(transfer.Advance(), Step::EndOfImage);
  EXPECT_EQ(transfer.Percent(), 100);
  EXPECT_FALSE(transfer.IsOpen());
  EXPECT_TRUE(transfer.Message().empty());
  EXPECT_EQ(counts.Opened(), 1u);
  EXPECT_EQ(counts.Closed(), 1u);
}

TEST(ImageTransferTest, FrameCarriesTheLowBitsOfEveryPair) {
  TempFolder folder;
  WriteImage(folder, kData,
             Lines({kS0Line,
                    "S30900002000DEADBEEF9E\r\n",
                    "S30500001000EA\r\n",  // no data
                    // Lower-case "a" is worth 42 and "/" -1 to the tools that made the
                    // checksums; the instrument gets the low 8 bits of those values.
                    "S306000010000aBF\r\n",
                    "S30600001000" "0/" "EA\r\n", kS7Line}));
  ImageTransfer transfer(kData);
  ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
  const Bytes expected[] = {
      {0x09, 0x00, 0x00, 0x20, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x9E},
      {0x05, 0x00, 0x00, 0x10, 0x00, 0xEA},
      {0x06, 0x00, 0x00, 0x10, 0x00, 0x2A, 0xBF},
      {0x06, 0x00, 0x00, 0x10, 0x00, 0xFF, 0xEA},
  };
  for (const Bytes& frame : expected) {
    ASSERT_EQ(transfer.Advance(), Step::Frame);
    EXPECT_EQ(transfer.Frame(), frame);
  }
  EXPECT_EQ(transfer.Advance(), Step::EndByte);
  EXPECT_EQ(transfer.Advance(), Step::EndOfImage);
}

// ---------------------------------------------------------------------------------------
// Whole transfers: which steps a file gives, and where it stops

struct RunCase {
  const char* name;
  ImageKind kind;
  std::string content;
  std::vector<std::string> steps;
};

TEST(ImageTransferTest, StepsOfWholeFiles) {
  const std::string bad = "S3090001000001020304EC\r\n";  // checksum off by one
  const RunCase cases[] = {
      // How each file is meant to end.
      {"application stops at its S7 line", kApplication, Lines({kS0Line, kS3Line, kS7Line, "garbage"}),
       {"Frame", "EndByte"}},
      {"data passes S7 lines to the end", kData, Lines({kS0Line, kS3Line, kS7Line, kS3Line, kS7Line}),
       {"Frame", "EndByte", "Frame", "EndByte", "EndOfImage"}},

      // Records the instrument must never get.
      {"application without S7", kApplication, Lines({kS0Line, kS3Line}), {"Frame", "Error"}},
      {"application of its S0 line alone", kApplication, Lines({kS0Line}), {"Error"}},
      {"bad checksum mid application", kApplication, Lines({kS0Line, kS3Line, bad, kS3Line, kS7Line}),
       {"Frame", "Error"}},
      {"bad checksum mid data", kData, Lines({kS0Line, kS3Line, kS3Line, bad, kS3Line, kS7Line}),
       {"Frame", "Frame", "Error"}},
      {"blank line mid application", kApplication, Lines({kS0Line, kS3Line, "\r\n", kS7Line}),
       {"Frame", "Error"}},
      {"blank line followed by a record", kData, Lines({kS0Line, kS3Line, "\r\n", kS3Line, kS7Line}),
       {"Frame", "Error"}},
      {"data whose S7 line has no line end", kData, Lines({kS0Line, kS3Line, "S70500010000F9"}),
       {"Frame", "Error"}},
      {"S3 line in lower case", kData, Lines({kS0Line, "s3090001000001020304eb\r\n"}), {"Error"}},
      {"S5 record", kData, Lines({kS0Line, kS3Line, "S5030001FB\r\n", kS7Line}), {"Frame", "Error"}},
      {"S9 record", kApplication, Lines({kS0Line, kS3Line, "S9030000FC\r\n"}), {"Frame", "Error"}},
      {"S1 record", kApplication, Lines({kS0Line, "S1070000010203F2\r\n", kS7Line}), {"Error"}},
      {"second S0 after S7", kData, Lines({kS0Line, kS3Line, kS7Line, kS0Line, kS3Line, kS7Line}),
       {"Frame", "EndByte", "Error"}},

      // S3 lines that pass their checksum but cannot be framed whole: the instrument finds
      // a frame's end by its count byte.
      {"count one short", kData, Lines({kS0Line, "S3080001000001020304EC\r\n", kS7Line}), {"Error"}},
      {"odd number of data characters", kApplication,
       Lines({kS0Line, "S30900010000010203040EB\r\n", kS7Line}), {"Error"}},
      {"too short for its address", kApplication, Lines({kS0Line, "S304001234B5\r\n", kS7Line}),
       {"Error"}},
      {"shorter still", kData, Lines({kS0Line, "S30300FC\r\n", kS7Line}), {"Error"}},
      {"ended by LF alone", kData, Lines({kS0Line, "S3090001000001020304EB0\n", kS7Line}), {"Error"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = WriteImage(folder, c.kind, c.content);
    const FileCounts counts;
    ImageTransfer transfer(c.kind);
    ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
    EXPECT_EQ(RunToEnd(transfer), c.steps);
    EXPECT_FALSE(transfer.IsOpen());
    EXPECT_EQ(counts.Opened(), 1u);
    EXPECT_EQ(counts.Closed(), 1u);
    if (c.steps.back() == "Error") {
      EXPECT_EQ(transfer.Message(), "Error reading " + path + ".");
      EXPECT_TRUE(transfer.Frame().empty());
    } else {
      EXPECT_EQ(transfer.Message(), "");
    }
  }
}

// Read apart (ReadPaddingApart), the padding behind the data image's last record ends the
// image exactly as when Advance reads it on the spot.
TEST(ImageTransferTest, PaddingReadApartEndsTheDataImageAsAdvanceWould) {
  const struct {
    const char* name;
    std::string content;
    const char* ending;
  } cases[] = {
      {"blank lines and Ctrl-Z", Lines({kS0Line, kS3Line, kS7Line, "\r\n", "  \t\r\n", "\x1A"}), "EndOfImage"},
      {"a record behind the padding", Lines({kS0Line, kS3Line, kS7Line, "\r\n", kS3Line, kS7Line}), "Error"},
      {"a padding line too long", kSmallImage + "\r\n" + std::string(2000, ' '), "Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    WriteImage(folder, kData, c.content);
    ImageTransfer onTheSpot(kData);
    ASSERT_EQ(onTheSpot.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
    const std::vector<std::string> steps = RunToEnd(onTheSpot);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), c.ending);

    ImageTransfer apart(kData);
    apart.ReadPaddingApart();
    ASSERT_EQ(apart.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
    std::vector<std::string> stepsApart = RunToEnd(apart);
    ASSERT_EQ(stepsApart.back(), "PaddingFollows");
    EXPECT_TRUE(apart.IsOpen());
    stepsApart.back() = Name(apart.FinishPadding());
    EXPECT_EQ(stepsApart, steps);
    EXPECT_FALSE(apart.IsOpen());
    EXPECT_EQ(apart.Message(), onTheSpot.Message());
  }
}

// What may follow the last record of the data image. The transfer and the whole-file check
// must agree on every ending: the check stands in for the transfer before anything is erased.
TEST(ImageTransferTest, EndingsOfTheDataImage) {
  const struct {
    const char* name;
    std::string content;
    bool accepted;
  } cases[] = {
      {"S7 and the end of the file", Lines({kS0Line, kS3Line, kS7Line}), true},
      {"blank lines", Lines({kS0Line, kS3Line, kS7Line, "\r\n", "\r\n"}), true},
      {"an empty line ended by LF alone", Lines({kS0Line, kS3Line, kS7Line, "\n"}), true},
      {"a blank line, then LF alone", Lines({kS0Line, kS3Line, kS7Line, "\r\n", "\n"}), true},
      {"spaces and tabs", Lines({kS0Line, kS3Line, kS7Line, "  \t \r\n", "   "}), true},
      {"Ctrl-Z", Lines({kS0Line, kS3Line, kS7Line, "\x1A"}), true},
      {"Ctrl-Z on a line of its own", Lines({kS0Line, kS3Line, kS7Line, "\x1A\r\n"}), true},
      {"blank line, then Ctrl-Z", Lines({kS0Line, kS3Line, kS7Line, "\r\n", "\x1A"}), true},
      {"S7 lines in the middle", Lines({kS0Line, kS3Line, kS7Line, kS3Line, kS7Line, "\x1A"}), true},
      {"NUL bytes after the end", Lines({kS0Line, kS3Line, kS7Line, std::string_view("\0\0\0", 3)}), true},

      // A record behind the padding would never reach the instrument.
      {"a record behind a blank line", Lines({kS0Line, kS3Line, "\r\n", kS3Line, kS7Line}), false},
      {"a record behind Ctrl-Z", Lines({kS0Line, kS3Line, kS7Line, "\x1A\r\n", kS3Line, kS7Line}), false},
      {"S7 line that fails its check", Lines({kS0Line, kS3Line, "S70500010000F8\r\n"}), false},
      {"S7 line without its line end", Lines({kS0Line, kS3Line, "S70500010000F9"}), false},
      {"S7 line ended by LF alone", Lines({kS0Line, kS3Line, "S70500010000F9\n"}), false},
      {"two Ctrl-Z", Lines({kS0Line, kS3Line, kS7Line, "\x1A\x1A"}), false},
      {"text", Lines({kS0Line, kS3Line, kS7Line, "end\r\n"}), false},
      // Cut short: the last record is not an S7 line.
      {"cut after an S3 line", Lines({kS0Line, kS3Line, kS3Line}), false},
      {"cut after an S3 line, then blanks", Lines({kS0Line, kS3Line, kS3Line, "\r\n", "\x1A"}), false},
      {"cut within the second section", Lines({kS0Line, kS3Line, kS7Line, kS3Line}), false},
      {"its S0 line alone", Lines({kS0Line}), false},
      {"its S0 line and blanks", Lines({kS0Line, "\r\n"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = WriteImage(folder, kData, c.content);
    const FileCounts counts;

    ImageCheckResult checked = CheckImageFile(folder.Path(), kData);
    EXPECT_EQ(checked.ok, c.accepted);
    EXPECT_EQ(checked.message, c.accepted ? "" : "Error reading " + path + ".");

    // An accepted file is sent from the check's open file; a refused one is tried anew.
    ImageTransfer transfer(kData);
    const auto opened = c.accepted ? transfer.Open(std::move(checked.file), folder.Path())
                                   : transfer.Open(folder.Path());
    ASSERT_EQ(opened, ImageTransfer::OpenResult::Ok);
    const std::vector<std::string> steps = RunToEnd(transfer);
    EXPECT_EQ(steps.back(), c.accepted ? "EndOfImage" : "Error");
    if (c.accepted) {
      EXPECT_EQ(transfer.Reader().BytesConsumed(), static_cast<std::int64_t>(c.content.size()));
    }
    EXPECT_EQ(counts.Opened(), c.accepted ? 1u : 2u);
    EXPECT_EQ(counts.Opened(), counts.Closed());
  }
}

// ---------------------------------------------------------------------------------------
// The content that was checked is the content that is sent

TEST(ImageTransferTest, EndsWithAnErrorWhenTheFileChangedSinceItsCheck) {
  const std::string original = Lines({kS0Line, kS3Line, "S30900002000DEADBEEF9E\r\n", kS7Line});
  // Each file is one read block: a change anywhere in it is found before its first line is
  // used, and the transfer does not start ("Open" is its first step).
  const struct {
    const char* name;
    ImageKind kind;
    std::string now;
    std::vector<std::string> steps;
  } cases[] = {
      {"application unchanged", kApplication, original, {"Open", "Frame", "Frame", "EndByte"}},
      {"data unchanged", kData, original, {"Open", "Frame", "Frame", "EndByte", "EndOfImage"}},
      // Both lines pass their checks: only the content tells them apart.
      {"one record replaced", kApplication,
       Lines({kS0Line, kS3Line, "S30900002000DEADBEEE9F\r\n", kS7Line}), {"Error"}},
      {"one record replaced", kData, Lines({kS0Line, kS3Line, "S30900002000DEADBEEE9F\r\n", kS7Line}),
       {"Error"}},
      {"a record added", kData, Lines({kS0Line, kS3Line, kS3Line, "S30900002000DEADBEEF9E\r\n", kS7Line}),
       {"Error"}},
      {"a record cut off", kApplication, Lines({kS0Line, kS3Line, kS7Line}), {"Error"}},
      // What follows the application's S7 line is never read, so it cannot matter.
      {"application grown after S7", kApplication, original + "anything\r\n",
       {"Open", "Frame", "Frame", "EndByte"}},
      // The data image is read to the end of its file: what was added shows there.
      {"data grown after its end", kData, original + "\r\n",
       {"Open", "Frame", "Frame", "EndByte", "Error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + ImageFileNameFor(c.kind));
    TempFolder folder;
    const std::string path = WriteImage(folder, c.kind, original);
    ImageCheckResult checked = CheckImageFile(folder.Path(), c.kind);
    ASSERT_TRUE(checked.ok) << checked.message;
    // The fingerprint alone, as for a file that changed before the run held it.
    checked.file.Close();

    WriteImage(folder, c.kind, c.now);
    ImageTransfer transfer(c.kind);
    transfer.ExpectContent(checked.content);
    std::vector<std::string> steps = {"Error"};
    if (transfer.Open(folder.Path()) == ImageTransfer::OpenResult::Ok) {
      steps = RunToEnd(transfer);
      steps.insert(steps.begin(), "Open");
    }
    EXPECT_EQ(steps, c.steps);
    const bool failed = c.steps.back() == "Error";
    EXPECT_EQ(transfer.ContentChanged(), failed);
    EXPECT_EQ(transfer.Message(), failed ? "Error reading " + path + "." : "");
  }
}

// The frames of a file changed after its check are the checked file's frames up to the
// first read block that differs, and none after: not even a line that begins in the last
// good block and ends in the changed one.
TEST(ImageTransferTest, NoFrameOfABlockThatChangedSinceItsCheckIsSent) {
  constexpr std::size_t kBlock = ImageReader::kBufferSize;
  std::string original(kS0Line);
  std::vector<Bytes> frames;
  std::vector<std::size_t> lineEnds;
  for (std::uint32_t address = 0; original.size() < 3 * kBlock + kBlock / 2; address += 32) {
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address * 7 + i);
    const std::string line = test::RecordLine('3', address, data);
    original += line;
    lineEnds.push_back(original.size());
    Bytes frame;
    for (std::size_t i = 2; i + 2 < line.size(); i += 2) {
      frame.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    frames.push_back(frame);
  }
  original += kS7Line;
  // The frames sent before the block at offset went: those of lines that end before it.
  const auto framesBefore = [&](std::size_t offset) {
    std::size_t n = 0;
    while (n < lineEnds.size() && lineEnds[n] <= offset) ++n;
    return n;
  };
  // A line with one data byte changed and its checksum put right: a good record still.
  const auto editLineAt = [&](std::size_t offset) {
    std::string now = original;
    const std::size_t start = now.rfind('\n', offset) + 1;
    const std::size_t end = now.find('\r', start);
    const std::uint32_t address = static_cast<std::uint32_t>(std::stoul(now.substr(start + 4, 8), nullptr, 16));
    Bytes data;
    for (std::size_t i = start + 12; i < end - 2; i += 2) {
      data.push_back(static_cast<std::uint8_t>(std::stoi(now.substr(i, 2), nullptr, 16)));
    }
    data.back() ^= 0x01;
    return now.replace(start, end + 2 - start, test::RecordLine('3', address, data));
  };

  const struct {
    const char* name;
    std::string now;
  } cases[] = {
      {"a line in the first block", editLineAt(100)},
      // Begun in the second block, its changed byte in the third.
      {"a line straddling two blocks", editLineAt(2 * kBlock + 10)},
      {"a line in the last, short block", editLineAt(3 * kBlock + 1000)},
      {"cut at a block's end", original.substr(0, 2 * kBlock)},
      {"cut within a block", original.substr(0, 2 * kBlock + 700)},
      {"cut in its S7 line", original.substr(0, original.size() - 3)},
  };
  for (ImageKind kind : {kApplication, kData}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + ImageFileNameFor(kind));
      std::size_t firstChange = 0;
      while (firstChange < c.now.size() && c.now[firstChange] == original[firstChange]) ++firstChange;
      ASSERT_LT(firstChange, original.size());
      // The file's blocks up to here are as checked.
      const std::size_t goodBytes = firstChange / kBlock * kBlock;
      TempFolder folder;
      WriteImage(folder, kind, original);
      ImageCheckResult checked = CheckImageFile(folder.Path(), kind);
      ASSERT_TRUE(checked.ok) << checked.message;
      checked.file.Close();
      WriteImage(folder, kind, c.now);

      ImageTransfer transfer(kind);
      transfer.ExpectContent(checked.content);
      std::vector<Bytes> sent;
      if (transfer.Open(folder.Path()) == ImageTransfer::OpenResult::Ok) {
        Step step;
        while ((step = transfer.Advance()) == Step::Frame) sent.push_back(transfer.Frame());
        EXPECT_EQ(step, Step::Error);
      }
      EXPECT_TRUE(transfer.ContentChanged());
      const std::vector<Bytes> expected(frames.begin(),
                                        frames.begin() + static_cast<std::ptrdiff_t>(framesBefore(goodBytes)));
      EXPECT_EQ(sent, expected);
    }
  }
}

}  // namespace
}  // namespace qv::image
