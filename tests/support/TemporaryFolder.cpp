/*
 * Makes a folder of its own by trying up to 100 random names under the temporary folder until
 * create_directory makes a new one. The destructor either prints and leaves a kept folder or
 * removes it with its contents, ignoring errors; operator/ and Write join names with the product's
 * separator.
 */
#include "TemporaryFolder.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "Files.h"
#include "image/ImageFile.h"

namespace qv::test {

namespace {

std::string RandomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  // Eight characters from the 36 digits and lower-case letters; the minus one skips the string's
  // closing null.
  for (int i = 0; i < 8; ++i) suffix += kDigits[generator() % (sizeof kDigits - 1)];
  return suffix;
}

}  // namespace

TemporaryFolder::TemporaryFolder(std::string_view tag) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / Utf8Path("qv5713-" + std::string(tag) + "-" + RandomSuffix());
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = PathText(candidate);
      return;
    }
    // False without an error means the name already exists, so only a real error stops the tries.
    if (error) throw std::system_error(error, "cannot make a folder in " + PathText(base));
  }
  throw std::runtime_error("no fresh folder name in " + PathText(base));
}

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  if (keep_) {
    std::printf("The files of the failed test are kept in %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(FsPath(), ignored);
}

std::filesystem::path TemporaryFolder::FsPath() const { return Utf8Path(path_); }

std::string TemporaryFolder::operator/(std::string_view name) const {
  std::string path = path_;
  if (!path.empty() && !image::ImageFile::IsPathSeparator(path.back())) {
    path += image::ImageFile::PathSeparator();
  }
  return path.append(name);
}

std::string TemporaryFolder::Write(std::string_view name, std::string_view bytes) const {
  const std::string path = *this / name;
  WriteFile(path, bytes);
  return path;
}

}  // namespace qv::test
