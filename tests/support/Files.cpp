/*
 * Helpers for test files: paths pass through u8string so that UTF-8 text keeps its meaning, whole
 * files are read and written in binary, and text is split into and joined from '\n' lines.
 * HeldFilesCanBeChanged finds out once, by truncating a file while an image::ImageFile holds it
 * open, whether the system allows that.
 */
#include "Files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TemporaryFolder.h"
#include "image/ImageFile.h"

namespace qv::test {

std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(Utf8Path(path), std::ios::binary);
  std::ostringstream content;
  // A file that failed to open gives no buffer to insert, so the result is empty.
  content << file.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(Utf8Path(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so the check after close also catches a failed flush.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(Utf8Path(path), ignored);
}

bool HeldFilesCanBeChanged() {
  // Computed on the first call only; the result is whether the truncating write to the held file
  // succeeded.
  static const bool canBeChanged = [] {
    const TemporaryFolder folder("held");
    const std::string path = folder.Write("held.hex", "S0\r\n");
    image::ImageFile held;
    if (!held.Open(path)) throw std::runtime_error("cannot open " + path);
    std::ofstream file(Utf8Path(path), std::ios::binary | std::ios::trunc);
    file << "changed";
    file.close();
    return static_cast<bool>(file);
  }();
  return canBeChanged;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Example: "a\n\nb" gives a, an empty line and b; "a\n" gives only a; empty text gives no lines.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

}  // namespace qv::test
