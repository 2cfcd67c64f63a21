#include "image/ImageReader.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace qv::image {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The instrument's tools turn a character into a digit this way, and the checksums of the
// images were computed with it: code - 48 as a signed byte, less 7 above "9". Letters
// other than "A"-"F" and other signs are not refused; they simply get other values.
int DigitValue(char c) {
  const auto d = static_cast<std::int8_t>(static_cast<unsigned char>(c) - 48);
  return d > 9 ? d - 7 : d;
}

std::int32_t PairValue(char high, char low) { return 16 * DigitValue(high) + DigitValue(low); }

// width characters of text from the 1-based position start. Lenient like the string
// functions the images were first read with: what lies past the end is missing, a start
// below 1 counts as 1 with the width unchanged, and a width below 1 gives nothing.
std::string_view Cut(std::string_view text, std::int64_t start, std::int64_t width) {
  if (width <= 0) return {};
  if (start < 1) start = 1;
  const auto size = static_cast<std::int64_t>(text.size());
  if (start > size) return {};
  const std::int64_t available = size - start + 1;
  return text.substr(static_cast<std::size_t>(start - 1),
                     static_cast<std::size_t>(width < available ? width : available));
}

// Fills record in place so that a reader reuses the fields' storage line after line.
void ParseInto(std::string_view line, ImageRecord& record) {
  const auto n = static_cast<std::int64_t>(line.size());
  record.RecordType.assign(Cut(line, 1, 2));
  record.RecordCount.assign(Cut(line, 3, 2));
  record.RecordAddress.assign(Cut(line, 5, 8));
  record.RecordData.assign(Cut(line, 13, n - 16));
  record.RecordChecksum.assign(Cut(line, n - 3, 2));

  // The sum runs over whatever lies between the type and the last four characters, so the
  // rule holds for two-byte addresses too. It is signed: characters below "0" and from
  // code 176 up have negative digit values, and the remainder keeps the sum's sign.
  std::int64_t sum = 0;
  for (std::int64_t p = 3; p < n - 4; p += 2) {
    const auto i = static_cast<std::size_t>(p - 1);
    sum += PairValue(line[i], line[i + 1]);
  }
  const std::int64_t expected = 255 - sum % 256;
  // A line of 0 or 1 characters has no checksum pair to compare.
  if (record.RecordChecksum.size() < 2 || HexPairToByte(record.RecordChecksum) != expected) {
    record.RecordType.clear();
  }
}

}  // namespace

std::int32_t HexPairToByte(std::string_view text) {
  assert(text.size() >= 2);
  if (text.size() < 2) return 0;
  return PairValue(text[0], text[1]);
}

ImageRecord ParseImageRecord(std::string_view line) {
  ImageRecord record;
  ParseInto(line, record);
  return record;
}

bool S3CountMatchesLength(std::string_view line) {
  // Type, count, eight address characters, checksum and line end.
  constexpr std::size_t kShortestS3Line = 16;
  const std::size_t n = line.size();
  if (n < kShortestS3Line || (n - 6) % 2 != 0) return false;
  const std::int32_t count = HexPairToByte(line.substr(2, 2));
  return count >= 0 && count <= 255 && static_cast<std::size_t>(count) == (n - 6) / 2;
}

ImageReader::ImageReader() : hash_(kFnvOffsetBasis), buffer_(new unsigned char[kBufferSize]) {}

ImageReader::~ImageReader() = default;

bool ImageReader::Open(const std::string& path) {
  Reset(path);
  if (!file_.Open(path)) return false;
  imageFileSize_ = file_.Size();
  return true;
}

bool ImageReader::Open(ImageFile file, const std::string& path) {
  Reset(path);
  if (!file.IsOpen() || !file.Rewind()) return false;
  file_ = std::move(file);
  imageFileSize_ = file_.Size();
  return true;
}

ImageFile ImageReader::TakeFile() {
  bufferPos_ = 0;
  bufferLen_ = 0;
  return std::move(file_);
}

void ImageReader::Reset(const std::string& path) {
  Close();
  imageFileName_ = path;
  imageFileSize_ = 0;
  imageBytesRead_ = 0;
  currentLine_.clear();
  lineTooLong_ = false;
  lineNumber_ = 0;
  lineNuls_ = 0;
  record_ = ImageRecord{};
  readFailed_ = false;
  stopped_ = false;
  contentChanged_ = false;
  blocks_ = BlockDigests{};
  atEnd_ = false;
  hash_ = kFnvOffsetBasis;
  consumed_ = 0;
  bufferPos_ = 0;
  bufferLen_ = 0;
}

bool ImageReader::IsOpen() const { return file_.IsOpen(); }

void ImageReader::Close() {
  file_.Close();
  bufferPos_ = 0;
  bufferLen_ = 0;
}

bool ImageReader::FillBuffer() {
  if (readFailed_ || atEnd_ || !file_.IsOpen()) return false;
  if (gate_ && !gate_(consumed_, imageFileSize_)) {
    stopped_ = true;
    readFailed_ = true;
    return false;
  }
  const std::size_t index = blocks_.digests.size();
  const bool checkedBlock = expected_ && index < expected_->digests.size();
  const std::size_t want = checkedBlock ? ExpectedLength(index) : kBufferSize;
  const std::int64_t got = ReadBlock(want);
  if (got < 0) {
    readFailed_ = true;
    return false;
  }
  const auto length = static_cast<std::size_t>(got);
  const std::uint64_t digest = BlockDigest(buffer_.get(), length);
  // Past the end of what was checked, any byte at all is one that was not.
  const bool asChecked =
      checkedBlock ? length == want && digest == expected_->digests[index] : length == 0;
  if (expected_ && !asChecked) {
    contentChanged_ = true;
    readFailed_ = true;
    return false;
  }
  if (length == 0) {
    atEnd_ = true;
    return false;
  }
  blocks_.digests.push_back(digest);
  blocks_.bytes += got;
  bufferPos_ = 0;
  bufferLen_ = length;
  return true;
}

std::int64_t ImageReader::ReadBlock(std::size_t n) {
  // The system may hand a file over in pieces; a block is read whole, so that its bounds
  // are the same in every reading of the file.
  std::size_t got = 0;
  while (got < n) {
    const std::int64_t piece = file_.Read(buffer_.get() + got, n - got);
    if (piece < 0) return -1;
    if (piece == 0) break;
    got += static_cast<std::size_t>(piece);
  }
  return static_cast<std::int64_t>(got);
}

std::size_t ImageReader::ExpectedLength(std::size_t index) const {
  const std::int64_t rest = expected_->bytes - static_cast<std::int64_t>(index * kBufferSize);
  if (rest <= 0) return 0;
  return rest < static_cast<std::int64_t>(kBufferSize) ? static_cast<std::size_t>(rest) : kBufferSize;
}

void ImageReader::ReadImageLine() {
  currentLine_.clear();
  // Behind a line too long for a record nothing more is read: every caller refuses the
  // file there, and reading on to its end could take as long as the file is large.
  lineNuls_ = 0;
  if (lineTooLong_) return;
  const std::int64_t consumedBefore = consumed_;
  // Every byte of the line, NULs included, counts toward its limit; only the others make
  // up CurrentLine and ImageBytesRead.
  std::size_t lineBytes = 0;
  std::size_t lineLength = 0;
  for (;;) {
    if (bufferPos_ == bufferLen_ && !FillBuffer()) break;
    const unsigned char* begin = buffer_.get() + bufferPos_;
    const std::size_t available = bufferLen_ - bufferPos_;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(begin, '\n', available));
    std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - begin) + 1 : available;
    // One byte past the limit shows that the line is too long; the rest is never read.
    const std::size_t room = kMaxLineLength + 1 - lineBytes;
    const bool cut = take > room;
    if (cut) take = room;

    std::uint64_t hash = hash_;
    for (std::size_t i = 0; i < take; ++i) {
      hash = (hash ^ begin[i]) * kFnvPrime;
    }
    hash_ = hash;
    consumed_ += static_cast<std::int64_t>(take);
    lineBytes += take;

    // NUL bytes are consumed but never become part of a line.
    if (std::memchr(begin, 0, take) == nullptr) {
      lineLength += take;
      const std::size_t keep = kMaxLineLength - currentLine_.size();
      currentLine_.append(reinterpret_cast<const char*>(begin), take < keep ? take : keep);
    } else {
      for (std::size_t i = 0; i < take; ++i) {
        if (begin[i] == 0) continue;
        ++lineLength;
        if (currentLine_.size() < kMaxLineLength) currentLine_.push_back(static_cast<char>(begin[i]));
      }
    }
    bufferPos_ += take;
    if (cut || lf != nullptr) break;
  }
  lineTooLong_ = lineBytes > kMaxLineLength;
  lineNuls_ = lineBytes - lineLength;
  if (consumed_ != consumedBefore) ++lineNumber_;
  imageBytesRead_ += static_cast<std::int64_t>(lineLength);
}

void ImageReader::ParseImageRecord() {
  ParseInto(currentLine_, record_);
  if (lineTooLong_) record_.RecordType.clear();
}

}  // namespace qv::image
