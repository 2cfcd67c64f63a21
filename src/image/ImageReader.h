// Reads an S-record image one line per request and cuts each line into record fields.
// A line that fails its check and the end of the file both leave RecordType() empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "image/BlockDigest.h"
#include "image/ImageFile.h"

namespace qv::image {

// The value of the first two characters of text read as a hex pair, digit values as the
// instrument's tools compute them: "0"-"9" and "A"-"F" give 0..255, other characters
// give other (possibly negative) values. Precondition: text.size() >= 2.
std::int32_t HexPairToByte(std::string_view text);

// The fields of one line, cut by the layout of a record with a four-byte address.
struct ImageRecord {
  std::string RecordType;      // characters 1-2, empty when the line fails its check
  std::string RecordCount;     // characters 3-4
  std::string RecordAddress;   // characters 5-12
  std::string RecordData;      // characters 13 .. n-4
  std::string RecordChecksum;  // characters n-3, n-2
};

// Cuts line (its line end included) into fields and applies the checksum rule. Never fails.
ImageRecord ParseImageRecord(std::string_view line);

// Whether an S3 line (its line end included) is as long as its count byte says: at least
// type, count, address, checksum and line end, whole byte pairs, and (length - 6) / 2 bytes
// counted. The instrument finds the end of a frame only by that count, so a frame whose
// count disagrees with its bytes would put it out of step with every later frame; the
// checksum alone does not catch that, being computed over whatever pairs the line has.
bool S3CountMatchesLength(std::string_view line);

// Asked before each block of a file is read, with the bytes read of it so far and its size:
// false stops the reading. Runs on the thread that reads.
using ReadGate = std::function<bool(std::int64_t bytesRead, std::int64_t fileSize)>;

// All calls on one thread (the one that reads); instances share nothing.
class ImageReader {
 public:
  // The file is read in blocks of this size, each whole but the last (BlockDigests); lines
  // may straddle them.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // The longest record is 516 characters with its line end (a count of 255). A line of
  // more bytes than this, NUL bytes included, is too long: it is read no further than one
  // byte past the limit, keeps at most kMaxLineLength characters in CurrentLine, always
  // fails its check, and ends the reading (LineTooLong()).
  static constexpr std::size_t kMaxLineLength = 1024;

  ImageReader();
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Opens path (see ImageFile), sets ImageFileName and ImageFileSize, resets
  // ImageBytesRead, CurrentLine, the fields and the content hash. False when it cannot
  // be opened (ImageFileName is still set).
  bool Open(const std::string& path);
  // As Open, for a file opened already (by the check that read it before): takes it over
  // and moves back to its start. False when it is not open or cannot be rewound; the file
  // is closed then.
  bool Open(ImageFile file, const std::string& path);
  bool IsOpen() const;
  // Hands the open file over and leaves the reader closed, its state kept.
  ImageFile TakeFile();
  // Does nothing when not open.
  void Close();

  // Reads the next line, up to and including its LF, into CurrentLine; NUL bytes are
  // consumed and dropped; ImageBytesRead grows by the length of the line. At the end of
  // the file, after a read error, after a line too long or when not open, CurrentLine is
  // empty. A read error ends the line being read (CurrentLine keeps what came before it)
  // and sets ReadFailed().
  void ReadImageLine();
  // ParseImageRecord(CurrentLine()) into the record fields.
  void ParseImageRecord();

  // For a reading that someone else may want stopped (a check run away from the engine's
  // thread): gate is asked before every block. Once it says no, nothing more is read and
  // the reader stays as after a read error, ReadFailed() and Stopped() both set, so that
  // a stopped reading can never pass for a whole file. Kept across Open.
  void SetReadGate(ReadGate gate) { gate_ = std::move(gate); }
  bool Stopped() const { return stopped_; }

  // For a reading of a file that an earlier one (its Blocks()) checked: each block is
  // compared with what that reading read, before any of its bytes goes into a line; a block
  // that differs, is shorter, or lies beyond what was read then is never used, and the
  // reader stays as after a read error, ReadFailed() and ContentChanged() both set. Reads
  // no further than the earlier reading did until that is all used, so that bytes added at
  // the end show only once the reader looks past it. Kept across Open.
  void ExpectBlocks(BlockDigests expected) { expected_ = std::move(expected); }
  bool ContentChanged() const { return contentChanged_; }
  // The blocks read so far.
  const BlockDigests& Blocks() const { return blocks_; }

  const std::string& ImageFileName() const { return imageFileName_; }
  std::int64_t ImageFileSize() const { return imageFileSize_; }
  std::int64_t ImageBytesRead() const { return imageBytesRead_; }
  const std::string& CurrentLine() const { return currentLine_; }
  const ImageRecord& Record() const { return record_; }
  const std::string& RecordType() const { return record_.RecordType; }

  // The number (from 1) of the line in CurrentLine; 0 before the first. Lines are counted
  // by their line feeds, so a line that ends in CR alone is not one.
  std::uint64_t LineNumber() const { return lineNumber_; }
  // A line had more than kMaxLineLength bytes: CurrentLine holds its head, and from then on
  // nothing more is read (every later line is empty, this stays set until Open).
  bool LineTooLong() const { return lineTooLong_; }
  // A read failed (as distinct from the end of the file); nothing more is read.
  bool ReadFailed() const { return readFailed_; }
  // FNV-1a (64 bit) over every byte consumed so far, NUL bytes included.
  std::uint64_t ContentHash() const { return hash_; }
  // Bytes consumed so far, NUL bytes included.
  std::int64_t BytesConsumed() const { return consumed_; }
  // NUL bytes dropped from CurrentLine.
  std::size_t LineNuls() const { return lineNuls_; }
  const ImageFile& File() const { return file_; }

 private:
  bool FillBuffer();
  // Reads up to n bytes into the buffer, as many as the file still has: the count, or -1
  // on a read error.
  std::int64_t ReadBlock(std::size_t n);
  // The length of block index of expected_ (index < its count).
  std::size_t ExpectedLength(std::size_t index) const;
  void Reset(const std::string& path);

  ImageFile file_;
  std::string imageFileName_;
  std::int64_t imageFileSize_ = 0;
  std::int64_t imageBytesRead_ = 0;
  std::string currentLine_;
  ImageRecord record_;
  bool lineTooLong_ = false;
  std::uint64_t lineNumber_ = 0;
  std::size_t lineNuls_ = 0;
  bool readFailed_ = false;
  bool stopped_ = false;
  ReadGate gate_;
  std::optional<BlockDigests> expected_;
  bool contentChanged_ = false;
  BlockDigests blocks_;
  bool atEnd_ = false;
  std::uint64_t hash_ = 0;
  std::int64_t consumed_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
};

}  // namespace qv::image
