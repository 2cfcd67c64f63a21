#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "Files.h"
#include "ImageTestSupport.h"
#include "image/ImageReader.h"
#include "image/ImageTransfer.h"

namespace qv::image {
namespace {

using test::FileCounts;
using test::kS0Line;
using test::kS3Line;
using test::kS7Line;
using test::kSmallImage;
using test::RecordLine;
using test::TempFolder;

TEST(CheckImageFileTest, SummarisesWhatTheApplicationTransferWouldSend) {
  const std::string sent = std::string(kS0Line) +
                           "S30900002000DEADBEEF9E\r\n"  // 0x2000..0x2003
                           + std::string(kS3Line) +          // 0x10000..0x10003
                           "S30500001000EA\r\n"          // no data: writes nothing
                           "S30700000FFF1122B7\r\n"      // 0x0FFF..0x1000
                           + std::string(kS7Line);
  TempFolder folder;
  // Behind the S7 line: padding, which the transfer never reads and the fingerprint leaves out.
  folder.Write("Application.hex", sent + "\r\n\x1A");
  const FileCounts counts;

  const ImageCheckResult result = CheckImageFile(folder.Path(), ImageKind::Application);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(result.size, static_cast<std::int64_t>(sent.size()) + 3);
  EXPECT_EQ(result.records, 4u);
  EXPECT_EQ(result.lowAddress, 0x0FFFu);
  EXPECT_EQ(result.highAddress, 0x10003u);
  EXPECT_EQ(result.content.bytes, static_cast<std::int64_t>(sent.size()));
  EXPECT_EQ(counts.Opened(), 1u);
  EXPECT_EQ(counts.Closed(), 0u) << "a file that passed is kept open for its transfer";
  EXPECT_TRUE(result.file.IsOpen());
}

TEST(CheckImageFileTest, ReadsTheDataImageToTheEndOfTheFile) {
  const std::string content = std::string(kS0Line) + "S30900002000DEADBEEF9E\r\n" + std::string(kS7Line) +
                              std::string(kS3Line) + std::string(kS7Line) + "\r\n";
  TempFolder folder;
  folder.Write("Programs.hex", content);

  const ImageCheckResult result = CheckImageFile(folder.Path(), ImageKind::Data);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.records, 2u);
  EXPECT_EQ(result.lowAddress, 0x2000u);
  EXPECT_EQ(result.highAddress, 0x10003u);
  EXPECT_EQ(result.size, static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(result.content.bytes, static_cast<std::int64_t>(content.size()));
}

// A check that runs away from the thread that may want it stopped is asked before every
// block it reads; once told to stop it reads nothing more, closes the file, and never
// passes: a data image that ends where the reading stopped would otherwise look whole.
TEST(CheckImageFileTest, AGateSeesEveryBlockAndCanStopTheCheck) {
  std::string content = std::string(kS0Line);
  // Well over three blocks of records, ending with the data image's S7 line.
  for (std::uint32_t address = 0; content.size() < 3 * ImageReader::kBufferSize + 100; address += 4) {
    content += test::RecordLine('3', address, {1, 2, 3, 4});
  }
  content += std::string(kS7Line);
  TempFolder folder;
  folder.Write("Programs.hex", content);
  const auto size = static_cast<std::int64_t>(content.size());

  std::vector<std::int64_t> asked;
  const ImageCheckResult whole = CheckImageFile(
      folder.Path(), ImageKind::Data, [&](std::int64_t read, std::int64_t fileSize) {
        EXPECT_EQ(fileSize, size);
        asked.push_back(read);
        return true;
      });
  EXPECT_TRUE(whole.ok) << whole.message;
  EXPECT_FALSE(whole.stopped);
  EXPECT_EQ(whole.content.hash, CheckImageFile(folder.Path(), ImageKind::Data).content.hash);
  // Four blocks, and the read that finds the end.
  const std::vector<std::int64_t> blocks = {0, 65536, 131072, 196608, size};
  EXPECT_EQ(asked, blocks);

  for (int allowed = 0; allowed < 4; ++allowed) {
    SCOPED_TRACE(allowed);
    const FileCounts counts;
    int blocksRead = 0;
    const ImageCheckResult stopped = CheckImageFile(
        folder.Path(), ImageKind::Data, [&](std::int64_t, std::int64_t) { return blocksRead++ < allowed; });
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.message, "");
    EXPECT_EQ(blocksRead, allowed + 1);
    EXPECT_EQ(counts.Opened(), 1u);
    EXPECT_EQ(counts.Closed(), 1u);
  }
}

TEST(CheckImageFileTest, FingerprintIsWhereTheTransferStopsReading) {
  TempFolder folder;
  folder.Write("Programs.hex", std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line));
  const ImageCheckResult result = CheckImageFile(folder.Path(), ImageKind::Data);
  ASSERT_TRUE(result.ok);

  ImageTransfer transfer(ImageKind::Data);
  ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
  while (transfer.IsOpen()) transfer.Advance();
  EXPECT_EQ(result.content.hash, transfer.Reader().ContentHash());
  EXPECT_EQ(result.content.bytes, transfer.Reader().BytesConsumed());
  EXPECT_NE(result.content.hash, ContentFingerprint{}.hash);
}

TEST(CheckImageFileTest, ReportsTheFirstProblemWithTheTransfersMessage) {
  const struct {
    const char* name;
    ImageKind kind;
    const char* content;  // nullptr: no file
    std::string message;  // % stands for the image's path
  } cases[] = {
      {"no application", ImageKind::Application, nullptr, "Cannot open the file %."},
      {"no data", ImageKind::Data, nullptr, "Cannot open the hex file %."},
      {"empty application", ImageKind::Application, "", "% is corrupted."},
      {"data without S0", ImageKind::Data, "S70500010000F9\r\n",
       "% is not a valid Motorola S-record hex file."},
      {"application without S7", ImageKind::Application,
       "S0050000414277\r\nS3090001000001020304EB\r\n", "Error reading %."},
      {"bad line mid data", ImageKind::Data,
       "S0050000414277\r\nS3090001000001020304EB\r\nS3090001000001020304EC\r\n"
       "S3090001000001020304EB\r\n",
       "Error reading %."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.content != nullptr) folder.Write(ImageFileNameFor(c.kind), c.content);
    std::string message = c.message;
    message.replace(message.find('%'), 1, ImagePath(folder.Path(), c.kind));
    const FileCounts counts;

    const ImageCheckResult result = CheckImageFile(folder.Path(), c.kind);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, message);
    EXPECT_FALSE(result.file.IsOpen());
    EXPECT_EQ(counts.Opened(), counts.Closed());
  }
}

// What may follow the S7 line that ends an image: padding only. Two images joined, or a
// stray S7 mid-file, would otherwise pass the check and leave every record behind the
// S7 unsent while the run reported success.
TEST(CheckImageFileTest, OnlyPaddingMayFollowTheEndOfAnImage) {
  const std::string image = kSmallImage;  // S7 on line 3
  const std::string second = RecordLine('3', 0x00020000, {1, 2, 3, 4});
  const struct {
    const char* name;
    ImageKind kind;
    std::string tail;
    ImageFault fault;     // None: accepted
    std::uint64_t line;
  } cases[] = {
      {"application, images joined", ImageKind::Application, image, ImageFault::AfterEnd, 4},
      {"application, a record behind its S7", ImageKind::Application, second, ImageFault::AfterEnd, 4},
      {"application, a record behind blank lines", ImageKind::Application, "\r\n  \r\n" + second,
       ImageFault::AfterEnd, 6},
      {"application, a bad line behind its S7", ImageKind::Application, "hello\r\n",
       ImageFault::AfterEnd, 4},
      {"application, blank lines, a lone LF and Ctrl-Z", ImageKind::Application,
       "\r\n \t\r\n\n\x1A", ImageFault::None, 0},
      {"data, blank lines, a lone LF and Ctrl-Z", ImageKind::Data, "\r\n \t\r\n\n\x1A",
       ImageFault::None, 0},
      // The data image goes on after each S7: its sections are sent one after the other.
      {"data, a second section", ImageKind::Data, second + std::string(kS7Line), ImageFault::None, 0},
      {"data, a record behind blank lines", ImageKind::Data, "\r\n" + second,
       ImageFault::UnexpectedRecord, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write(ImageFileNameFor(c.kind), image + c.tail);
    const ImageCheckResult result = CheckImageFile(folder.Path(), c.kind);
    EXPECT_EQ(result.ok, c.fault == ImageFault::None);
    EXPECT_EQ(result.fault, c.fault) << ImageFaultText(result.fault);
    EXPECT_EQ(result.faultLine, c.line);
    if (c.fault != ImageFault::None) {
      EXPECT_EQ(result.message, "Error reading " + ImagePath(folder.Path(), c.kind) + ".");
    }
  }
}

// The reason the check gives beside the upgrade's message, and the line it names: what a
// technician needs to mend the file.
TEST(CheckImageFileTest, NamesTheReasonAndTheLine) {
  const std::string s3 = std::string(kS3Line);
  const struct {
    const char* name;
    std::string content;
    ImageFault fault;
    std::uint64_t line;
  } cases[] = {
      {"a line ended CR CR LF", std::string(kS0Line) + "S3090001000001020304EB\r\r\n" + std::string(kS7Line),
       ImageFault::LineEnd, 2},
      {"a line ended LF alone", std::string(kS0Line) + "S3090001000001020304EB\n" + std::string(kS7Line),
       ImageFault::LineEnd, 2},
      {"lower-case digits", std::string(kS0Line) + "S3090001000001020304eb\r\n" + std::string(kS7Line),
       ImageFault::NonHexDigit, 2},
      {"a wrong checksum", std::string(kS0Line) + "S3090001000001020304EC\r\n" + std::string(kS7Line),
       ImageFault::Checksum, 2},
      {"a count one short of the line", std::string(kS0Line) + "S3080001000001020304EC\r\n" + std::string(kS7Line),
       ImageFault::CountMismatch, 2},
      {"an S3 line too short for an address", std::string(kS0Line) + "S30300FC\r\n" + std::string(kS7Line),
       ImageFault::CountMismatch, 2},
      {"NUL bytes alone", std::string(100, '\0'), ImageFault::NotText, 1},
      {"more NUL bytes than a line may hold", std::string(5000, '\0'), ImageFault::NotText, 1},
      {"NUL bytes where a record belongs", std::string(kS0Line) + std::string(40, '\0') + "\r\n" + s3,
       ImageFault::NotText, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write(ImageFileNameFor(ImageKind::Data), c.content);
    const ImageCheckResult result = CheckImageFile(folder.Path(), ImageKind::Data);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.fault, c.fault) << ImageFaultText(result.fault);
    EXPECT_EQ(result.faultLine, c.line);
  }
}

// NUL bytes are dropped from a line but count toward its limit, so that gigabytes of them
// inside a line (the S0 line above all, which is never sent) make no image pass the check
// and then be read again by the transfer. A padding line has the same limit.
TEST(CheckImageFileTest, ALineTooLongIsRefusedWhereverItIs) {
  const std::string nuls(4 * ImageReader::kBufferSize, '\0');
  const std::string s0WithNuls = "S0050000" + nuls + "414277\r\n";
  const std::string body = std::string(kS3Line) + std::string(kS7Line);
  const struct {
    const char* name;
    ImageKind kind;
    std::string content;
    std::uint64_t line;
    ImageFault fault;  // a line of NULs alone is no text at all
  } cases[] = {
      {"application, NULs inside its S0 line", ImageKind::Application, s0WithNuls + body, 1,
       ImageFault::LineTooLong},
      {"data, NULs inside its S0 line", ImageKind::Data, s0WithNuls + body, 1, ImageFault::LineTooLong},
      {"data, NULs inside a record", ImageKind::Data,
       std::string(kS0Line) + "S309000100000102" + nuls + "0304EB\r\n" + std::string(kS7Line), 2,
       ImageFault::LineTooLong},
      {"data, NULs behind its S7", ImageKind::Data, std::string(kSmallImage) + nuls, 4, ImageFault::NotText},
      {"application, NULs behind its S7", ImageKind::Application, std::string(kSmallImage) + nuls, 4,
       ImageFault::NotText},
      {"data, a padding line too long", ImageKind::Data,
       std::string(kSmallImage) + "\r\n" + std::string(ImageReader::kMaxLineLength, ' ') + "\r\n", 5,
       ImageFault::LineTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write(ImageFileNameFor(c.kind), c.content);
    const FileCounts counts;
    const ImageCheckResult result = CheckImageFile(folder.Path(), c.kind);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.fault, c.fault) << ImageFaultText(result.fault);
    EXPECT_EQ(result.faultLine, c.line);
    EXPECT_FALSE(result.message.empty());
    // Read no further than the line that is too long.
    EXPECT_LT(result.content.bytes, static_cast<std::int64_t>(ImageReader::kBufferSize));
    EXPECT_EQ(counts.Opened(), counts.Closed());
  }
}

// The application's transfer itself still ends at its S7: what follows is never read.
TEST(CheckImageFileTest, TheApplicationTransferEndsAtItsS7) {
  TempFolder folder;
  folder.Write("Application.hex", kSmallImage + kSmallImage);
  ImageTransfer transfer(ImageKind::Application);
  ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
  EXPECT_EQ(transfer.Advance(), ImageTransfer::StepKind::Frame);
  EXPECT_EQ(transfer.Advance(), ImageTransfer::StepKind::EndByte);
  EXPECT_FALSE(transfer.IsOpen());
  EXPECT_EQ(transfer.Reader().BytesConsumed(), static_cast<std::int64_t>(kSmallImage.size()));
}

// The transfer reads the very file the check read, from its start: a file deleted or
// replaced since then changes nothing of what is sent.
TEST(CheckImageFileTest, TheTransferSendsTheFileTheCheckKeptOpen) {
  if (!qv::test::HeldFilesCanBeChanged()) GTEST_SKIP() << qv::test::kHeldFilesStay;
  const std::string checked = std::string(kS0Line) + "S30900002000DEADBEEF9E\r\n" + std::string(kS7Line);
  const std::string other = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);
  for (const char* what : {"deleted", "replaced"}) {
    for (ImageKind kind : {ImageKind::Application, ImageKind::Data}) {
      SCOPED_TRACE(std::string(what) + " " + ImageFileNameFor(kind));
      TempFolder folder;
      const std::string path = folder.Write(ImageFileNameFor(kind), checked);
      const FileCounts counts;
      ImageCheckResult result = CheckImageFile(folder.Path(), kind);
      ASSERT_TRUE(result.ok) << result.message;

      // Windows keeps deletes and writers out of the held file; elsewhere it goes. What is
      // sent is the same either way.
      if (std::remove(path.c_str()) == 0 && std::string(what) == "replaced") {
        folder.Write(ImageFileNameFor(kind), other);
      }

      ImageTransfer transfer(kind);
      transfer.ExpectContent(result.content);
      ASSERT_EQ(transfer.Open(std::move(result.file), folder.Path()), ImageTransfer::OpenResult::Ok);
      EXPECT_EQ(transfer.Reader().ImageFileName(), path);
      ASSERT_EQ(transfer.Advance(), ImageTransfer::StepKind::Frame);
      EXPECT_EQ(transfer.Frame(),
                (std::vector<std::uint8_t>{0x09, 0x00, 0x00, 0x20, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x9E}));
      EXPECT_EQ(transfer.Advance(), ImageTransfer::StepKind::EndByte);
      if (kind == ImageKind::Data) {
        EXPECT_EQ(transfer.Advance(), ImageTransfer::StepKind::EndOfImage);
      }
      EXPECT_FALSE(transfer.IsOpen());
      EXPECT_EQ(counts.Opened(), 1u) << "the transfer opens nothing of its own";
      EXPECT_EQ(counts.Closed(), 1u);
    }
  }
}

TEST(CheckImageFileTest, AHandedOverFileThatIsNotOpenCannotBeSent) {
  TempFolder folder;
  folder.Write("Programs.hex", std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line));
  ImageTransfer transfer(ImageKind::Data);
  EXPECT_EQ(transfer.Open(ImageFile{}, folder.Path()), ImageTransfer::OpenResult::CannotOpen);
  EXPECT_EQ(transfer.Message(), "Cannot open the hex file " + (folder / "Programs.hex") + ".");
}

TEST(CheckImageFileTest, StreamsFilesLargerThanItsReadBlock) {
  // Records of 32 data bytes, as linkers write them, over several read blocks.
  std::string content(kS0Line);
  std::uint64_t records = 0;
  std::uint32_t address = 0x00400000;
  for (; content.size() < 5 * ImageReader::kBufferSize; ++records, address += 32) {
    std::vector<std::uint8_t> data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(address + i);
    content += test::RecordLine('3', address, data);
  }
  content += "S70500400000BA\r\n";
  TempFolder folder;
  folder.Write("Application.hex", content);

  const ImageCheckResult result = CheckImageFile(folder.Path(), ImageKind::Application);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.records, records);
  EXPECT_EQ(result.lowAddress, 0x00400000u);
  EXPECT_EQ(result.highAddress, address - 1);
  EXPECT_EQ(result.content.bytes, static_cast<std::int64_t>(content.size()));
}

}  // namespace
}  // namespace qv::image
