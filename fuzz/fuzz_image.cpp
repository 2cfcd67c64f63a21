// Fuzz target for the S-record reader, the transfer that streams an image, and the
// whole-file check that the engine runs before it erases anything: the input is the content
// of an image file. Each is held against the S-record model of FuzzSupport and against the
// others: the engine trusts the check to say exactly what the transfer will do.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Files.h"
#include "FuzzSupport.h"
#include "RecordLine.h"
#include "SmallImage.h"
#include "image/ImageFile.h"
#include "image/ImageReader.h"
#include "image/ImageTransfer.h"

namespace {

using qv::fuzz::Burst;
using qv::image::ImageFile;
using qv::image::ImageKind;
using qv::image::ImageReader;
using qv::image::ImageTransfer;

struct Paths {
  std::string folder;
  std::string application;
};

// One file per process, rewritten in place for every input; "Programs.hex" is a second
// name of the same file, so both kinds read the same bytes.
const Paths& ImagePaths() {
  static const Paths paths = [] {
    Paths p{qv::fuzz::ScratchFolder(), qv::image::ImagePath(qv::fuzz::ScratchFolder(),
                                                            ImageKind::Application)};
    qv::test::WriteFile(p.application, "");
    const std::string data = qv::image::ImagePath(p.folder, ImageKind::Data);
    if (::link(p.application.c_str(), data.c_str()) != 0) {
      std::perror("fuzz_image: cannot link Programs.hex");
      std::abort();
    }
    return p;
  }();
  return paths;
}

std::int64_t ExactPercent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0 || part <= 0) return 0;
  if (part >= whole) return 100;
  return static_cast<std::int64_t>(static_cast<__int128>(part) * 100 / whole);
}

// An S0 line and S3 lines, exactly length bytes long (length even, 32 or more). Long
// records keep the number of lines, and so the cost of each such input, low.
std::string ValidHead(std::size_t length) {
  static const std::string full = [] {
    std::vector<std::uint8_t> data(250);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    return qv::test::RecordLine('3', 0x00100000, data);
  }();
  std::string head(qv::test::kS0Line);
  // One S3 line of 16 + 2n bytes takes up what the full lines leave.
  const std::size_t rest = (length - 32) % full.size();
  while (head.size() + full.size() + 16 + rest <= length) head += full;
  head += qv::test::RecordLine('3', 0x00200000, std::vector<std::uint8_t>(rest / 2, 0x5A));
  QV_FUZZ_CHECK(head.size() == length);
  return head;
}

// The reader line by line to the end of the file, each line and its fields against the model.
// Lines that end before checkFieldsFrom are only compared as lines, not cut into fields.
void CheckReader(const std::string& path, std::string_view content,
                 std::int64_t checkFieldsFrom) {
  const qv::fuzz::ModelReading model = qv::fuzz::ModelRead(content, ImageReader::kMaxLineLength);
  const std::vector<std::string>& expectedLines = model.lines;
  const auto lineBytes = static_cast<std::int64_t>(model.lineBytes);
  const auto size = static_cast<std::int64_t>(content.size());

  ImageReader reader;
  QV_FUZZ_CHECK(reader.Open(path));
  QV_FUZZ_CHECK(reader.ImageFileSize() == size);
  QV_FUZZ_CHECK(reader.ImageBytesRead() == 0);

  std::size_t lines = 0;
  for (;;) {
    const std::int64_t before = reader.ImageBytesRead();
    reader.ReadImageLine();
    const std::string& line = reader.CurrentLine();
    QV_FUZZ_CHECK(reader.ImageBytesRead() >= before);
    QV_FUZZ_CHECK(reader.ImageBytesRead() <= size);
    // A line too long keeps at most kMaxLineLength characters but counts all that was read
    // of it, which may be one more.
    const std::int64_t grew = reader.ImageBytesRead() - before;
    const auto kept = static_cast<std::int64_t>(line.size());
    QV_FUZZ_CHECK(grew == kept ||
                  (reader.LineTooLong() && grew == kept + 1 &&
                   line.size() == ImageReader::kMaxLineLength));
    if (line.empty()) break;
    QV_FUZZ_CHECK(line.find('\0') == std::string::npos);
    const std::size_t lf = line.find('\n');
    QV_FUZZ_CHECK_MSG(lf == std::string::npos || lf + 1 == line.size(), qv::fuzz::Printable(line));
    QV_FUZZ_CHECK_MSG(lines < expectedLines.size() && line == expectedLines[lines],
                      "line " + std::to_string(lines) + ": " + qv::fuzz::Printable(line));
    ++lines;
    if (reader.BytesConsumed() < checkFieldsFrom) continue;

    reader.ParseImageRecord();
    const qv::image::ImageRecord& got = reader.Record();
    const qv::fuzz::ModelRecord want = qv::fuzz::ModelParse(line);
    QV_FUZZ_CHECK_MSG(got.RecordType == want.type && got.RecordCount == want.count &&
                          got.RecordAddress == want.address && got.RecordData == want.data &&
                          got.RecordChecksum == want.checksum,
                      qv::fuzz::Printable(line));
    const qv::image::ImageRecord alone = qv::image::ParseImageRecord(line);
    QV_FUZZ_CHECK(alone.RecordType == got.RecordType && alone.RecordData == got.RecordData &&
                  alone.RecordChecksum == got.RecordChecksum);
  }
  // A line too long of NUL bytes alone comes out empty, as the end of the file does.
  const bool emptyHead = model.lineTooLong && expectedLines.back().empty();
  QV_FUZZ_CHECK(lines == expectedLines.size() - (emptyHead ? 1 : 0));
  QV_FUZZ_CHECK(reader.ImageBytesRead() == lineBytes);
  QV_FUZZ_CHECK(reader.BytesConsumed() == static_cast<std::int64_t>(model.consumed));
  QV_FUZZ_CHECK(reader.LineTooLong() == model.lineTooLong);
  QV_FUZZ_CHECK(!reader.ReadFailed());

  // Once the file has ended, or a line was too long, nothing more is read.
  reader.ReadImageLine();
  QV_FUZZ_CHECK(reader.CurrentLine().empty());
  QV_FUZZ_CHECK(reader.ImageBytesRead() == lineBytes);
  reader.ParseImageRecord();
  QV_FUZZ_CHECK(reader.RecordType().empty());
  reader.Close();
  QV_FUZZ_CHECK(!reader.IsOpen());
}

// What the transfer sends, step by step, against the model; returns whether it got through
// the whole image and how many record frames it sent.
struct TransferOutcome {
  bool whole = false;
  std::uint64_t frames = 0;
  std::string message;
};

TransferOutcome CheckTransfer(const std::string& folder, std::string_view content, ImageKind kind) {
  const auto expected = qv::fuzz::ModelTransfer(content, kind);
  const std::string path = qv::image::ImagePath(folder, kind);

  TransferOutcome outcome;
  ImageTransfer transfer(kind);
  // As the upgrade reads it: the data image's padding apart, by FinishPadding.
  if (kind == ImageKind::Data) transfer.ReadPaddingApart();
  const ImageTransfer::OpenResult opened = transfer.Open(folder);
  if (opened != ImageTransfer::OpenResult::Ok) {
    QV_FUZZ_CHECK(opened == ImageTransfer::OpenResult::NotSRecord);
    QV_FUZZ_CHECK(transfer.Message() == qv::image::NotSRecordMessage(kind, path));
    QV_FUZZ_CHECK(!transfer.IsOpen());
    QV_FUZZ_CHECK(!expected);
    outcome.message = transfer.Message();
    return outcome;
  }

  std::vector<Burst> sent;
  int percent = transfer.Percent();
  // Every step reads at least one line or ends the transfer.
  const std::size_t maxSteps = content.size() + 2;
  for (std::size_t step = 0;; ++step) {
    QV_FUZZ_CHECK(step < maxSteps);
    QV_FUZZ_CHECK(transfer.IsOpen());
    ImageTransfer::StepKind kindOfStep = transfer.Advance();
    if (kindOfStep == ImageTransfer::StepKind::PaddingFollows) {
      QV_FUZZ_CHECK(kind == ImageKind::Data && transfer.IsOpen());
      kindOfStep = transfer.FinishPadding();
      QV_FUZZ_CHECK(kindOfStep == ImageTransfer::StepKind::EndOfImage ||
                    kindOfStep == ImageTransfer::StepKind::Error);
    }
    const ImageReader& reader = transfer.Reader();
    QV_FUZZ_CHECK(transfer.Percent() >= percent && transfer.Percent() <= 100);
    QV_FUZZ_CHECK(transfer.Percent() == ExactPercent(reader.ImageBytesRead(), reader.ImageFileSize()));
    percent = transfer.Percent();

    bool done = false;
    switch (kindOfStep) {
      case ImageTransfer::StepKind::Frame:
        QV_FUZZ_CHECK_MSG(qv::fuzz::IsWellFormedFrame(transfer.Frame()),
                          qv::fuzz::Printable(reader.CurrentLine()));
        QV_FUZZ_CHECK(reader.RecordType() == "S3");
        sent.push_back(transfer.Frame());
        ++outcome.frames;
        break;
      case ImageTransfer::StepKind::EndByte:
        QV_FUZZ_CHECK(reader.RecordType() == "S7");
        sent.push_back(Burst{0});
        if (kind == ImageKind::Application) {
          QV_FUZZ_CHECK(!transfer.IsOpen());
          outcome.whole = true;
          done = true;
        }
        break;
      case ImageTransfer::StepKind::EndOfImage:
        QV_FUZZ_CHECK(kind == ImageKind::Data);
        QV_FUZZ_CHECK(!transfer.IsOpen());
        QV_FUZZ_CHECK(reader.CurrentLine().empty());
        outcome.whole = true;
        done = true;
        break;
      case ImageTransfer::StepKind::Error:
        QV_FUZZ_CHECK(!transfer.IsOpen());
        QV_FUZZ_CHECK(transfer.Message() == qv::image::ErrorReadingMessage(path));
        outcome.message = transfer.Message();
        done = true;
        break;
      case ImageTransfer::StepKind::PaddingFollows:
        QV_FUZZ_CHECK_MSG(false, "FinishPadding said the padding follows");
        break;
    }
    if (done) break;
  }

  QV_FUZZ_CHECK_MSG(outcome.whole == expected.has_value(),
                    outcome.whole ? "sent an image the model refuses"
                                  : "refused an image the model sends whole");
  if (expected) QV_FUZZ_CHECK(sent == *expected);
  return outcome;
}

void CheckImage(const std::string& folder, std::string_view content, ImageKind kind,
                bool withWholeFileCheck) {
  const TransferOutcome transfer = CheckTransfer(folder, content, kind);
  if (!withWholeFileCheck) return;
  // The engine decides on this result whether an area may be erased.
  qv::image::ImageCheckResult check = qv::image::CheckImageFile(folder, kind);
  // The check passes only what the transfer sends whole. The application's transfer ends at
  // its S7, and the check also refuses anything but padding after it.
  if (kind == ImageKind::Data) QV_FUZZ_CHECK(check.ok == transfer.whole);
  if (check.ok) QV_FUZZ_CHECK(transfer.whole);
  QV_FUZZ_CHECK(check.file.IsOpen() == check.ok);
  if (check.ok == transfer.whole) QV_FUZZ_CHECK(check.message == transfer.message);
  if (!check.ok) QV_FUZZ_CHECK(!check.message.empty());
  QV_FUZZ_CHECK(check.size == static_cast<std::int64_t>(content.size()));
  QV_FUZZ_CHECK(check.content.bytes >= 0 && check.content.bytes <= check.size);
  if (check.ok) QV_FUZZ_CHECK(check.records == transfer.frames);
  if (check.ok && check.records > 0) QV_FUZZ_CHECK(check.lowAddress <= check.highAddress);
  if (!check.ok) return;

  // The upgrade sends from the file the check kept open, read again from its start.
  ImageTransfer handed(kind);
  handed.ExpectContent(check.content);
  QV_FUZZ_CHECK(handed.Open(std::move(check.file), folder) == ImageTransfer::OpenResult::Ok);
  std::uint64_t frames = 0;
  for (;;) {
    const ImageTransfer::StepKind step = handed.Advance();
    QV_FUZZ_CHECK(step != ImageTransfer::StepKind::Error);
    if (step == ImageTransfer::StepKind::Frame) ++frames;
    if (!handed.IsOpen()) break;
  }
  QV_FUZZ_CHECK(frames == transfer.frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Paths& paths = ImagePaths();
  std::string_view content(reinterpret_cast<const char*>(data), size);
  // Inputs that begin with FF carry a valid head of some 64 KiB in front of the rest, so
  // that their lines straddle the reader's block boundary (the second byte moves it).
  std::string padded;
  if (size >= 2 && data[0] == 0xFF) {
    padded = ValidHead(ImageReader::kBufferSize - (data[1] & 0xFE));
    padded.append(content.substr(2));
    content = padded;
  }

  // The progress arithmetic, exact for any pair of sizes.
  if (size >= 16) {
    std::int64_t part = 0;
    std::int64_t whole = 0;
    for (int i = 0; i < 8; ++i) {
      part = static_cast<std::int64_t>(static_cast<std::uint64_t>(part) << 8 | data[i]);
      whole = static_cast<std::int64_t>(static_cast<std::uint64_t>(whole) << 8 | data[8 + i]);
    }
    QV_FUZZ_CHECK(qv::image::PercentOf(part, whole) == ExactPercent(part, whole));
  }

  const std::uint64_t opened = ImageFile::OpenedCount();
  const std::uint64_t closed = ImageFile::ClosedCount();
  qv::test::WriteFile(paths.application, content);

  if (padded.empty()) {
    CheckReader(paths.application, content, 0);
    CheckImage(paths.folder, content, ImageKind::Application, true);
    CheckImage(paths.folder, content, ImageKind::Data, true);
  } else {
    // The block boundary matters to the reader alone: the lines around it and one transfer
    // over it are enough, and keep these 64 KiB inputs from eating the run's time.
    CheckReader(paths.application, content, ImageReader::kBufferSize - 1024);
    CheckImage(paths.folder, content, ImageKind::Data, false);
  }

  QV_FUZZ_CHECK(ImageFile::OpenedCount() - opened == ImageFile::ClosedCount() - closed);
  QV_FUZZ_CHECK(ImageFile::OpenedCount() > opened);
  return 0;
}
