// Scratch folders and S-record lines for the image tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ScratchFolder.h"
#include "image/ImageFile.h"
#include "image/ImageTransfer.h"

namespace qv::image::test {

// The three lines that make the smallest useful image: 16 + 24 + 16 = 56 bytes.
inline constexpr std::string_view kS0 = "S0050000414277\r\n";
inline constexpr std::string_view kS3 = "S3090001000001020304EB\r\n";
inline constexpr std::string_view kS7 = "S70500010000F9\r\n";

// A folder of its own under the system's temporary folder, removed with everything in it.
using TempFolder = qv::test::ScratchFolder;

inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += line;
  return text;
}

inline const std::string kSmallImage = Lines({kS0, kS3, kS7});  // 56 bytes

// Writes content as the image of kind into folder; its path.
inline std::string WriteImage(const TempFolder& folder, ImageKind kind, std::string_view content) {
  return folder.Write(ImageFileNameFor(kind), content);
}

// A well-formed S3 line (upper-case hex, CR LF) with the standard checksum.
inline std::string S3Line(std::uint32_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(data.size() + 5));
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(address >> shift));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  std::string line = "S3";
  char pair[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(b));
    line += pair;
  }
  return line + "\r\n";
}

// Open and close counts of ImageFile since construction, to show that a scenario closed
// every file it opened, and closed it once.
class FileCounts {
 public:
  std::uint64_t Opened() const { return ImageFile::OpenedCount() - opened_; }
  std::uint64_t Closed() const { return ImageFile::ClosedCount() - closed_; }

 private:
  std::uint64_t opened_ = ImageFile::OpenedCount();
  std::uint64_t closed_ = ImageFile::ClosedCount();
};

}  // namespace qv::image::test
