#include "image/ImageTransfer.h"

#include <algorithm>
#include <string_view>

#include "image/NativePath.h"

namespace qv::image {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// The end-of-file mark of DOS text files, still written by some older tools.
constexpr std::string_view kCtrlZ = "\x1A";

std::uint8_t Low8(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

const char* ImageFileNameFor(ImageKind kind) {
  return kind == ImageKind::Application ? "Application.hex" : "Programs.hex";
}

std::string ImagePath(const std::string& folder, ImageKind kind) {
  // Shown to the user as the system spells paths: on Windows the folder may come from Qt
  // or a script with '/' ("C:/QV"), and "C:/QV\Application.hex" would look broken.
  std::string path = NativePath(folder);
  if (!path.empty() && !ImageFile::IsPathSeparator(path.back())) {
    path += ImageFile::PathSeparator();
  }
  path += ImageFileNameFor(kind);
  return path;
}

int PercentOf(std::int64_t part, std::int64_t whole) {
  if (whole <= 0 || part <= 0) return 0;
  if (part >= whole) return 100;
  // floor(100 * part / whole) by long multiplication over the bits of 100, so that
  // 100 * part is never formed: quotient * whole + rest == multiplier * part, rest < whole.
  const auto p = static_cast<std::uint64_t>(part);
  const auto w = static_cast<std::uint64_t>(whole);
  std::uint64_t quotient = 0;
  std::uint64_t rest = 0;
  for (int bit = 6; bit >= 0; --bit) {
    quotient *= 2;
    rest *= 2;
    if (rest >= w) {
      rest -= w;
      ++quotient;
    }
    if ((100 >> bit) & 1) {
      rest += p;
      if (rest >= w) {
        rest -= w;
        ++quotient;
      }
    }
  }
  return static_cast<int>(quotient);
}

std::string CannotOpenMessage(ImageKind kind, const std::string& path) {
  return (kind == ImageKind::Application ? "Cannot open the file " : "Cannot open the hex file ") +
         path + ".";
}

std::string NotSRecordMessage(ImageKind kind, const std::string& path) {
  return path + (kind == ImageKind::Application ? " is corrupted."
                                                : " is not a valid Motorola S-record hex file.");
}

std::string ErrorReadingMessage(const std::string& path) { return "Error reading " + path + "."; }

ImageTransfer::ImageTransfer(ImageKind kind) : kind_(kind) {}

void ImageTransfer::ExpectContent(const ContentFingerprint& expected) {
  expected_ = ContentFingerprint{expected.hash, expected.bytes, {}};
  reader_.ExpectBlocks(expected.blocks);
}

ImageTransfer::OpenResult ImageTransfer::Open(const std::string& folder) {
  const std::string path = ImagePath(folder, kind_);
  return Start(reader_.Open(path), path);
}

ImageTransfer::OpenResult ImageTransfer::Open(ImageFile file, const std::string& folder) {
  const std::string path = ImagePath(folder, kind_);
  return Start(reader_.Open(std::move(file), path), path);
}

ImageTransfer::OpenResult ImageTransfer::Start(bool opened, const std::string& path) {
  frame_.clear();
  message_.clear();
  lastRecordWasS7_ = false;
  failedAfterEnd_ = false;
  contentChanged_ = false;
  endContent_.reset();
  kept_.Close();
  if (!opened) {
    message_ = CannotOpenMessage(kind_, path);
    return OpenResult::CannotOpen;
  }
  reader_.ReadImageLine();
  reader_.ParseImageRecord();
  if (reader_.ReadFailed()) {
    // The file opened but could not be read: to the user that is a file that cannot be
    // used, and the text says it was the reading that failed.
    reader_.Close();
    message_ = ErrorReadingMessage(path);
    return OpenResult::CannotOpen;
  }
  if (reader_.RecordType() != "S0") {
    reader_.Close();
    message_ = NotSRecordMessage(kind_, path);
    return OpenResult::NotSRecord;
  }
  return OpenResult::Ok;
}

ImageTransfer::StepKind ImageTransfer::Advance() {
  frame_.clear();
  // After the application's end byte the file is closed: there is no next line.
  if (!reader_.IsOpen()) return Fail();

  reader_.ReadImageLine();
  reader_.ParseImageRecord();
  if (reader_.ReadFailed()) return Fail();

  const std::string& type = reader_.RecordType();
  if (type == "S3") {
    lastRecordWasS7_ = false;
    return BuildFrame() ? StepKind::Frame : Fail();
  }
  if (type == "S7") {
    lastRecordWasS7_ = true;
    if (kind_ == ImageKind::Data) return StepKind::EndByte;
    if (!ContentAsExpected()) return Fail();
    endContent_ = ContentFingerprint{reader_.ContentHash(), reader_.BytesConsumed(), {}};
    if (requireNothingAfterEnd_ && !OnlyPaddingFollows()) {
      failedAfterEnd_ = !reader_.ReadFailed() && !reader_.LineTooLong();
      return Fail();
    }
    EndFile();
    return StepKind::EndByte;
  }
  if (!type.empty()) return Fail();

  // A line that failed its check, or the end of the file. The application image must end
  // with its S7 line, so for it both are errors.
  if (kind_ == ImageKind::Application) return Fail();
  // Behind the last record of the data image, lines of blanks and the Ctrl-Z that older
  // DOS tools put at the end of a file end it as its end does; anything else there, a
  // record that fails its check included, is damage: a record behind it would never reach
  // the instrument, and a run that stopped here would report a truncated chemistry set as
  // a success.
  if (reader_.LineTooLong() || !IsFillerLine(reader_.CurrentLine())) return Fail();
  // Every section of the data image ends with its S7 record: a file whose last record is
  // anything else has lost its end.
  if (!lastRecordWasS7_) return Fail();
  if (readPaddingApart_) return StepKind::PaddingFollows;
  return FinishPadding();
}

ImageTransfer::StepKind ImageTransfer::FinishPadding() {
  if (!reader_.IsOpen() || !OnlyPaddingFollows()) return Fail();
  return FinishImage();
}

bool ImageTransfer::OnlyPaddingFollows() {
  for (;;) {
    reader_.ReadImageLine();
    if (reader_.ReadFailed() || reader_.LineTooLong()) return false;
    if (reader_.CurrentLine().empty()) return true;
    if (!IsFillerLine(reader_.CurrentLine())) return false;
  }
}

bool IsFillerLine(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line == kCtrlZ) return true;
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

int ImageTransfer::Percent() const {
  return PercentOf(reader_.ImageBytesRead(), reader_.ImageFileSize());
}

bool ImageTransfer::BuildFrame() {
  const std::string& line = reader_.CurrentLine();
  const ImageRecord& record = reader_.Record();
  if (!line.ends_with(kLineEnd) || !S3CountMatchesLength(line)) return false;

  frame_.push_back(Low8(HexPairToByte(record.RecordCount)));
  const std::string_view address = record.RecordAddress;
  for (std::size_t i = 0; i < 8; i += 2) frame_.push_back(Low8(HexPairToByte(address.substr(i))));
  const std::string_view data = record.RecordData;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    frame_.push_back(Low8(HexPairToByte(data.substr(i))));
  }
  frame_.push_back(Low8(HexPairToByte(record.RecordChecksum)));
  return true;
}

bool ImageTransfer::ContentAsExpected() {
  if (!expected_ || (expected_->hash == reader_.ContentHash() &&
                     expected_->bytes == reader_.BytesConsumed())) {
    return true;
  }
  contentChanged_ = true;
  return false;
}

ImageTransfer::StepKind ImageTransfer::FinishImage() {
  if (!ContentAsExpected()) return Fail();
  endContent_ = ContentFingerprint{reader_.ContentHash(), reader_.BytesConsumed(), {}};
  EndFile();
  return StepKind::EndOfImage;
}

void ImageTransfer::EndFile() {
  if (keepFileAtEnd_) {
    kept_ = reader_.TakeFile();
  } else {
    reader_.Close();
  }
}

ImageTransfer::StepKind ImageTransfer::Fail() {
  reader_.Close();
  frame_.clear();
  message_ = ErrorReadingMessage(reader_.ImageFileName());
  return StepKind::Error;
}

namespace {

// Why the check stopped where the reader stands.
void Diagnose(const ImageTransfer& transfer, bool opened, ImageCheckResult& result) {
  const ImageReader& reader = transfer.Reader();
  result.faultLine = reader.LineNumber();
  if (transfer.FailedAfterEnd()) {
    result.fault = ImageFault::AfterEnd;
  } else if (reader.ReadFailed()) {
    result.fault = ImageFault::ReadFailed;
  } else if (!opened) {
    result.fault = ImageFault::CannotOpen;
  } else if (reader.LineTooLong() || reader.LineNuls() > 0) {
    result.fault = DiagnoseLine(reader.CurrentLine(), reader.LineTooLong(), reader.LineNuls());
    if (result.fault == ImageFault::None) {
      result.fault = reader.LineNumber() == 1 ? ImageFault::FirstLineNotS0
                                               : ImageFault::UnexpectedRecord;
    }
  } else if (reader.CurrentLine().empty()) {
    result.fault = reader.LineNumber() == 0 ? ImageFault::FirstLineNotS0 : ImageFault::NoS7;
  } else {
    result.fault = DiagnoseLine(reader.CurrentLine(), reader.LineTooLong());
    if (result.fault == ImageFault::None) {
      result.fault = reader.LineNumber() == 1 ? ImageFault::FirstLineNotS0
                                               : ImageFault::UnexpectedRecord;
    }
  }
}

}  // namespace

ImageCheckResult CheckImageFile(const std::string& folder, ImageKind kind, ReadGate gate) {
  ImageCheckResult result;
  ImageTransfer transfer(kind);
  transfer.SetReadGate(std::move(gate));
  const ImageReader& reader = transfer.Reader();
  transfer.KeepFileAtEnd();
  transfer.RequireNothingAfterEnd();
  bool opened = false;
  const auto finish = [&](bool ok) {
    // A stopped reading ends as a read error: it never passes for the whole file.
    result.stopped = reader.Stopped();
    result.ok = ok && !result.stopped;
    result.message = result.ok || result.stopped ? std::string() : transfer.Message();
    if (!result.ok && !result.stopped) Diagnose(transfer, opened, result);
    result.content = transfer.EndContent().value_or(
        ContentFingerprint{reader.ContentHash(), reader.BytesConsumed(), {}});
    // The check has read the whole file: its blocks are all the transfer may use.
    if (result.ok) result.content.blocks = reader.Blocks();
    if (result.ok) result.file = transfer.TakeKeptFile();
    return std::move(result);
  };

  const ImageTransfer::OpenResult openResult = transfer.Open(folder);
  result.size = reader.ImageFileSize();
  opened = openResult != ImageTransfer::OpenResult::CannotOpen;
  if (openResult != ImageTransfer::OpenResult::Ok) return finish(false);

  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool wrote = false;
  for (;;) {
    switch (transfer.Advance()) {
      case ImageTransfer::StepKind::Frame: {
        const std::vector<std::uint8_t>& frame = transfer.Frame();
        ++result.records;
        // count, four address bytes, data, checksum
        const std::size_t dataBytes = frame.size() - 6;
        if (dataBytes == 0) break;
        const std::uint64_t address = (std::uint64_t{frame[1]} << 24) |
                                      (std::uint64_t{frame[2]} << 16) |
                                      (std::uint64_t{frame[3]} << 8) | std::uint64_t{frame[4]};
        const std::uint64_t last = address + dataBytes - 1;
        low = wrote ? std::min(low, address) : address;
        high = wrote ? std::max(high, last) : last;
        wrote = true;
        result.lowAddress = static_cast<std::uint32_t>(low);
        // A record that runs past the top of the address space reports the top.
        result.highAddress = static_cast<std::uint32_t>(std::min<std::uint64_t>(high, 0xFFFFFFFFu));
        break;
      }
      case ImageTransfer::StepKind::EndByte:
        // The application image ends at its first S7 line; behind it the transfer reads
        // nothing, and the check has found only padding there.
        if (kind == ImageKind::Application) return finish(true);
        break;
      case ImageTransfer::StepKind::EndOfImage:
        return finish(true);
      case ImageTransfer::StepKind::PaddingFollows:
        // Not asked for here: the check reads the padding where it stands.
        if (transfer.FinishPadding() == ImageTransfer::StepKind::EndOfImage) return finish(true);
        return finish(false);
      case ImageTransfer::StepKind::Error:
        return finish(false);
    }
  }
}

}  // namespace qv::image
