// Streams one image to the instrument, one record per acknowledgement: opens the file,
// checks its S0 line, and on each Advance() reads on and says what to send next. The
// upgrade engine owns the states and the line; this class owns the file and the records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/BlockDigest.h"
#include "image/ImageFault.h"
#include "image/ImageKind.h"
#include "image/ImageReader.h"

namespace qv::image {

// "Application.hex" or "Programs.hex".
const char* ImageFileNameFor(ImageKind kind);
// folder joined with the image's file name, one path separator between them, every
// separator the system's own (on Windows '/' becomes '\\').
std::string ImagePath(const std::string& folder, ImageKind kind);

// part * 100 / whole with the remainder dropped, clamped to 0..100; 0 when whole <= 0.
// Exact for every 64-bit part and whole.
int PercentOf(std::int64_t part, std::int64_t whole);

// The user-facing texts, path being the full file name.
std::string CannotOpenMessage(ImageKind kind, const std::string& path);
std::string NotSRecordMessage(ImageKind kind, const std::string& path);
std::string ErrorReadingMessage(const std::string& path);

// Whether line (as ImageReader::CurrentLine gives it) only pads the end of a file: nothing
// but blanks and tabs, or a lone Ctrl-Z (0x1A), before its CR LF, its LF or the file's end.
bool IsFillerLine(std::string_view line);

// What a whole-file check of an image found: what the transfer of the file would read.
struct ContentFingerprint {
  std::uint64_t hash = 0;       // ImageReader::ContentHash() where the transfer stops reading
  std::int64_t bytes = 0;       // ImageReader::BytesConsumed() there
  BlockDigests blocks;          // every block of the file the check read (ImageReader::Blocks)
};

class ImageTransfer {
 public:
  enum class OpenResult { Ok, CannotOpen, NotSRecord };
  enum class StepKind {
    Frame,       // send Frame() byte for byte
    EndByte,     // send the end byte (application: the file is closed now)
    EndOfImage,  // data image only: the file has ended and is closed; reset next
    Error,       // Message() says what; the file is closed
    // Data image with ReadPaddingApart(): its last record has been sent and padding begins;
    // FinishPadding() reads the rest and says how the image ends.
    PaddingFollows,
  };

  explicit ImageTransfer(ImageKind kind);

  // Opens ImagePath(folder, kind), reads and checks the first line. On CannotOpen and
  // NotSRecord Message() holds the text and the file is closed.
  OpenResult Open(const std::string& folder);
  // As Open, reading from file, the image of folder opened already (by CheckImageFile),
  // from its start.
  OpenResult Open(ImageFile file, const std::string& folder);
  // What the file must still hold: each block is compared with the check's before any
  // line of it is used (ImageReader::ExpectBlocks), and the content read with the check's
  // once the transfer reaches its end. A difference (the file was edited, cut, extended or
  // replaced after it was checked) ends the transfer with "Error reading P." before a frame
  // of the block that differs, and sets ContentChanged(). Set before Open.
  void ExpectContent(const ContentFingerprint& expected);
  // The transfer ended because the file no longer holds what was checked.
  bool ContentChanged() const { return contentChanged_ || reader_.ContentChanged(); }

  // Reads the next line and decides what goes on the line. Call only while IsOpen().
  StepKind Advance();

  bool IsOpen() const { return reader_.IsOpen(); }
  // At the end of the image (the application's S7 line, the end of the data image) the
  // file is kept open for TakeKeptFile() rather than closed; the transfer is over all the
  // same. A failure still closes it.
  void KeepFileAtEnd() { keepFileAtEnd_ = true; }
  ImageFile TakeKeptFile() { return std::move(kept_); }
  // The application image ends at its S7 line; with this set, the rest of the file must
  // be padding (IsFillerLine), or the S7 line is an error: a second image or a stray S7
  // would otherwise leave the records behind it unsent without a word. The transfer still
  // ends at the S7; the whole-file check sets this.
  void RequireNothingAfterEnd() { requireNothingAfterEnd_ = true; }
  // The line after the end held more than padding (RequireNothingAfterEnd).
  bool FailedAfterEnd() const { return failedAfterEnd_; }
  // The padding behind the data image's last record may be as long as the file is large:
  // with this set, Advance stops where it begins (StepKind::PaddingFollows) and leaves its
  // reading to FinishPadding, which a caller with an event loop to keep free runs elsewhere.
  void ReadPaddingApart() { readPaddingApart_ = true; }
  // Reads the padding to the end of the file and checks the content as Advance would have:
  // EndOfImage or Error. Call only after PaddingFollows; on any one thread at a time.
  StepKind FinishPadding();
  // Where the transfer stops reading: set once the image has ended.
  const std::optional<ContentFingerprint>& EndContent() const { return endContent_; }
  // See ImageReader::SetReadGate. Set before Open.
  void SetReadGate(ReadGate gate) { reader_.SetReadGate(std::move(gate)); }
  // Does nothing when not open.
  void Close() { reader_.Close(); }

  const std::vector<std::uint8_t>& Frame() const { return frame_; }
  const std::string& Message() const { return message_; }
  // Share of the file consumed, in percent: ImageBytesRead * 100 / ImageFileSize, 0..100.
  int Percent() const;
  const ImageReader& Reader() const { return reader_; }

 private:
  // Checks the S3 line just read and builds its frame; false when the line is not one that
  // can be sent whole.
  bool BuildFrame();
  // Whether the content read so far is the expected one; sets ContentChanged() when not.
  bool ContentAsExpected();
  // The end of the data image: the content check, then the file is closed.
  StepKind FinishImage();
  StepKind Fail();
  OpenResult Start(bool opened, const std::string& path);
  // Closes the file at the end of the image, or keeps it (KeepFileAtEnd).
  void EndFile();
  // Reads on to the end of the file; false at the first line that is not padding.
  bool OnlyPaddingFollows();

  ImageKind kind_;
  ImageReader reader_;
  std::vector<std::uint8_t> frame_;
  std::string message_;
  std::optional<ContentFingerprint> expected_;
  // The last record read was an S7 line: the data image may end here.
  bool lastRecordWasS7_ = false;
  bool keepFileAtEnd_ = false;
  bool requireNothingAfterEnd_ = false;
  bool readPaddingApart_ = false;
  bool failedAfterEnd_ = false;
  bool contentChanged_ = false;
  std::optional<ContentFingerprint> endContent_;
  ImageFile kept_;
};

// Summary of a whole-file check.
struct ImageCheckResult {
  bool ok = false;
  std::string message;          // the upgrade's message for the first problem; empty when ok
  // The file, still open when ok (with its shared lock), so that what was read is what
  // its transfer sends: hand it to ImageTransfer::Open. Closed when not ok.
  ImageFile file;
  std::int64_t size = 0;        // file size in bytes
  std::uint64_t records = 0;    // S3 records that would be sent
  std::uint32_t lowAddress = 0;   // lowest address written by an S3 record (records > 0)
  std::uint32_t highAddress = 0;  // highest address written by an S3 record (records > 0)
  ContentFingerprint content;
  // Why it failed, and the line (from 1; 0 when no line is concerned). For NoS7 the line
  // is the last one the file has.
  ImageFault fault = ImageFault::None;
  std::uint64_t faultLine = 0;
  // The gate stopped the check before it had read the file through: not ok, no message.
  bool stopped = false;
};

// Reads the image at path as its transfer would (the application image up to its first S7
// line) and reports the first problem with the message the transfer would show. A file
// that passes stays open in the result.
// gate, when given, is asked before every block read (ImageReader::SetReadGate) and may
// stop the check: the result is then not ok, stopped, without a message.
ImageCheckResult CheckImageFile(const std::string& folder, ImageKind kind, ReadGate gate = {});

}  // namespace qv::image
