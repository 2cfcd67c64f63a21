#include "LargeImage.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Files.h"

namespace qv::test {

namespace {

// 1022 blanks and CR LF: 1024 bytes, the longest line a reader takes whole.
constexpr std::size_t kPaddingLine = 1024;
// Lines are written this many at a time.
constexpr std::size_t kLinesPerWrite = 1024;

}  // namespace

void PadImageTo(const std::string& path, std::uintmax_t size) {
  const std::filesystem::path file = Utf8Path(path);
  std::uintmax_t have = std::filesystem::file_size(file);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  std::string line(kPaddingLine - 2, ' ');
  line += "\r\n";
  std::string block;
  for (std::size_t i = 0; i < kLinesPerWrite; ++i) block += line;
  while (out && have + block.size() <= size) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    have += block.size();
  }
  while (out && have + line.size() <= size) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    have += line.size();
  }
  // What is left is shorter than a line: blanks without a line end, padding all the same.
  if (out && have < size) {
    const std::string rest(static_cast<std::size_t>(size - have), ' ');
    out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
  }
  out.close();
  if (!out) throw std::runtime_error("cannot pad " + path);
}

}  // namespace qv::test
