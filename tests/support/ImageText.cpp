/*
 * Splits image text into CR LF lines and rebuilds parts of it by line prefix: all of its S3 lines,
 * or a shortened image.
 */
#include "ImageText.h"

#include <algorithm>

namespace qv::test {

std::vector<std::string> ImageLines(const std::string& image) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last CR LF is not a line and is dropped.
  for (std::size_t end; (end = image.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(image.substr(start, end + 2 - start));
  }
  return lines;
}

std::string S3Lines(const std::string& image) {
  std::string text;
  for (const std::string& line : ImageLines(image)) {
    if (line.starts_with("S3")) text += line;
  }
  return text;
}

std::string FirstRecords(const std::string& image, std::size_t records, bool withEnd) {
  const std::vector<std::string> lines = ImageLines(image);
  // The first complete line heads the result; an image with none throws std::out_of_range.
  std::string text = lines.at(0);
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("S3") && taken < records) {
      text += line;
      ++taken;
    }
  }
  // Example: records = 2 on an image with five S3 lines gives the first line, the first two S3
  // lines and the first S7 line.
  if (withEnd) {
    const auto end = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("S7"); });
    text += *end;
  }
  return text;
}

}  // namespace qv::test
