// What both fuzz targets share: invariant checks that abort with the place and the reason,
// a scratch folder of the process's own, and an S-record model written from the file
// format alone, against which the reader and the transfer are compared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/ImageKind.h"

namespace qv::fuzz {

// Prints "file:line: invariant failed: what (detail)" and aborts, which libFuzzer reports
// as a crash and saves the input that led there.
[[noreturn]] void Fail(const char* file, int line, const char* what, const std::string& detail);

#define QV_FUZZ_CHECK(condition)                                                  \
  do {                                                                            \
    if (!(condition)) ::qv::fuzz::Fail(__FILE__, __LINE__, #condition, {});       \
  } while (0)
#define QV_FUZZ_CHECK_MSG(condition, detail)                                      \
  do {                                                                            \
    if (!(condition)) ::qv::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (0)

// Bytes as C-style escapes ("OK\r\n", "\x8a"), for failure messages.
std::string Printable(std::string_view bytes, std::size_t limit = 160);

// A folder made for this process under the system's temporary folder; removed at exit.
const std::string& ScratchFolder();

// ---- The S-record model ------------------------------------------------------------------

struct ModelRecord {
  std::string type;
  std::string count;
  std::string address;
  std::string data;
  std::string checksum;
};

// Value of a character pair as the images' tools compute it (code - 48 as a signed byte,
// less 7 above "9").
int ModelHexPair(char high, char low);
// The fields of a line, cut by the four-byte-address layout, type emptied when the
// checksum rule fails.
ModelRecord ModelParse(std::string_view line);
// What a reader must make of content line by line: each line up to and including its LF,
// NUL bytes left out; a last line without LF as it is. A line of more than maxLineBytes
// bytes (NULs counted) is the last one: its head of at most maxLineBytes characters, read
// up to one byte past the limit, and nothing behind it.
struct ModelReading {
  std::vector<std::string> lines;
  bool lineTooLong = false;
  std::size_t consumed = 0;    // bytes of content read
  std::size_t lineBytes = 0;   // the length of all lines, NUL bytes left out
};
ModelReading ModelRead(std::string_view content, std::size_t maxLineBytes);

using Burst = std::vector<std::uint8_t>;
// A record frame (count + 1 bytes, the last the ones' complement of the low byte of the
// sum of the others) or the single end byte.
bool IsWellFormedFrame(const Burst& frame);
bool IsEndByte(const Burst& burst);

// Every frame and end byte that sending content whole puts on the line, in order; nothing
// when the file cannot be sent whole: no S0 first line, a line that is neither a sendable
// S3 nor an S7 (trailing blank lines of the data image excepted), or an application image
// without S7.
std::optional<std::vector<Burst>> ModelTransfer(std::string_view content, image::ImageKind kind);

// Small valid images, their lines from the tests' S-record writer (RecordLine.h); the
// three-line image is the tests' kSmallImage (SmallImage.h).
// An application-like image: header, eight 16-byte records, S7.
std::string RealisticApplication();
// A data-like image: two sections each closed by S7, then a blank line.
std::string RealisticData();
// Records whose data hold XON, XOFF, LF and CR bytes.
std::string ControlByteImage();

}  // namespace qv::fuzz
