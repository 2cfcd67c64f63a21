#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include "RecordLine.h"
#include "TemporaryFolder.h"
#include "image/ImageReader.h"

namespace qv::fuzz {

void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s%s%s%s\n", file, line, what,
               detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::string_view bytes, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

namespace {

// Width characters from the 1-based position start; what lies past the end is missing, a
// start below 1 counts as 1, a width below 1 gives nothing.
std::string Cut(std::string_view text, long start, long width) {
  const long n = static_cast<long>(text.size());
  if (width <= 0) return {};
  if (start < 1) start = 1;
  if (start > n) return {};
  const long end = start - 1 + width < n ? start - 1 + width : n;
  return std::string(text.substr(static_cast<std::size_t>(start - 1),
                                 static_cast<std::size_t>(end - (start - 1))));
}

// The frame of an S3 line that can be sent whole: every pair between the type and the line
// end, each sent as its low 8 bits, the first (the count) saying how many follow.
std::optional<Burst> SendableFrame(std::string_view line) {
  if (line.size() < 4 || line.substr(line.size() - 2) != "\r\n") return std::nullopt;
  const std::string_view pairs = line.substr(2, line.size() - 4);
  if (pairs.size() % 2 != 0) return std::nullopt;
  Burst frame;
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    frame.push_back(static_cast<std::uint8_t>(ModelHexPair(pairs[i], pairs[i + 1]) & 0xFF));
  }
  // Four address bytes and the checksum at least, and a count that is the number of bytes
  // that follow it: the instrument finds the next frame only by that count.
  const int count = ModelHexPair(pairs[0], pairs[1]);
  if (frame.size() < 6 || count != static_cast<int>(frame.size()) - 1) return std::nullopt;
  return frame;
}

}  // namespace

const std::string& ScratchFolder() {
  static const test::TemporaryFolder folder("fuzz");
  return folder.Path();
}

int ModelHexPair(char high, char low) {
  const auto digit = [](char c) {
    const auto d = static_cast<signed char>(static_cast<unsigned char>(c) - 48);
    return d > 9 ? d - 7 : static_cast<int>(d);
  };
  return 16 * digit(high) + digit(low);
}

ModelRecord ModelParse(std::string_view line) {
  const long n = static_cast<long>(line.size());
  ModelRecord record{Cut(line, 1, 2), Cut(line, 3, 2), Cut(line, 5, 8), Cut(line, 13, n - 16),
                     Cut(line, n - 3, 2)};
  long sum = 0;
  for (long p = 3; p < n - 4; p += 2) {
    sum += ModelHexPair(line[static_cast<std::size_t>(p - 1)], line[static_cast<std::size_t>(p)]);
  }
  const long expected = 255 - sum % 256;
  if (record.checksum.size() < 2 ||
      ModelHexPair(record.checksum[0], record.checksum[1]) != expected) {
    record.type.clear();
  }
  return record;
}

ModelReading ModelRead(std::string_view content, std::size_t maxLineBytes) {
  ModelReading reading;
  std::string line;
  std::size_t rawBytes = 0;
  for (const char c : content) {
    ++reading.consumed;
    ++rawBytes;
    if (c != '\0') {
      ++reading.lineBytes;
      if (line.size() < maxLineBytes) line.push_back(c);
    }
    if (rawBytes > maxLineBytes) {
      reading.lineTooLong = true;
      break;
    }
    if (c == '\n') {
      reading.lines.push_back(std::move(line));
      line.clear();
      rawBytes = 0;
    }
  }
  // A last line of NUL bytes alone reads as the end of the file, unless it is too long.
  if (!line.empty() || reading.lineTooLong) reading.lines.push_back(std::move(line));
  return reading;
}

bool IsWellFormedFrame(const Burst& frame) {
  if (frame.empty() || frame.size() != static_cast<std::size_t>(frame[0]) + 1) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
  return static_cast<std::uint8_t>(~sum & 0xFF) == frame.back();
}

bool IsEndByte(const Burst& burst) { return burst.size() == 1 && burst[0] == 0; }

namespace {

// Padding behind the last record of a data image: blanks and tabs, or one Ctrl-Z, before the
// line's end (CR LF, LF, or the end of the file).
bool ModelIsPadding(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "\x1A") return true;
  for (const char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<Burst>> ModelTransfer(std::string_view content, image::ImageKind kind) {
  const ModelReading reading = ModelRead(content, image::ImageReader::kMaxLineLength);
  const std::vector<std::string>& lines = reading.lines;
  // A line too long for a record ends the image wherever it is: the transfer fails on it.
  const bool cutShort = reading.lineTooLong;
  if (lines.empty() || (cutShort && lines.size() == 1) || ModelParse(lines[0]).type != "S0") {
    return std::nullopt;
  }
  std::vector<Burst> bursts;
  // A data image must end with an S7 record, padding aside.
  const auto dataEnd = [&]() -> std::optional<std::vector<Burst>> {
    if (bursts.empty() || bursts.back() != Burst{0}) return std::nullopt;
    return bursts;
  };
  const auto tooLong = [&](std::size_t i) { return cutShort && i + 1 == lines.size(); };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (tooLong(i)) return std::nullopt;
    const std::string type = ModelParse(lines[i]).type;
    if (type == "S3") {
      auto frame = SendableFrame(lines[i]);
      if (!frame) return std::nullopt;
      bursts.push_back(std::move(*frame));
    } else if (type == "S7") {
      bursts.push_back(Burst{0});
      if (kind == image::ImageKind::Application) return bursts;
    } else if (kind == image::ImageKind::Data && type.empty() && ModelIsPadding(lines[i])) {
      for (std::size_t j = i; j < lines.size(); ++j) {
        if (tooLong(j) || !ModelIsPadding(lines[j])) return std::nullopt;
      }
      return dataEnd();
    } else {
      return std::nullopt;
    }
  }
  if (kind == image::ImageKind::Application) return std::nullopt;
  return dataEnd();
}

std::string RealisticApplication() {
  std::string image =
      test::RecordLine('0', 0, {'Q', 'V', '5', '7', '1', '3', ' ', '2', '.', '2', '4'});
  for (std::uint32_t r = 0; r < 8; ++r) {
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < 16; ++i) data.push_back(static_cast<std::uint8_t>(r * 37 + i * 11));
    image += test::RecordLine('3', 0x00020000 + r * 16, data);
  }
  return image + test::RecordLine('7', 0x00020000, {});
}

std::string RealisticData() {
  std::string image = test::RecordLine('0', 0, {'C', 'H', 'E', 'M', '3', '7'});
  image += test::RecordLine('3', 0x00400000, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  image += test::RecordLine('3', 0x00400006, {0xFF, 0xFE});
  image += test::RecordLine('7', 0x00400000, {});
  image += test::RecordLine('3', 0x00480000, {0x01, 0x00, 0x02, 0x00});
  image += test::RecordLine('7', 0x00480000, {});
  return image + "\r\n";
}

std::string ControlByteImage() {
  std::string image = test::RecordLine('0', 0, {'X'});
  image += test::RecordLine('3', 0x00010000, {0x11, 0x13, 0x0A, 0x0D, 0x00, 0x11});
  image += test::RecordLine('3', 0x000100FB, {0x13, 0x13, 0x13, 0x13, 0x13});
  return image + test::RecordLine('7', 0x00010000, {});
}

}  // namespace qv::fuzz
