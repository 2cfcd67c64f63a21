// A fresh folder of its own under the system's temporary folder, removed with everything in
// it when the object goes, unless Keep() was called: then its path is printed and its files
// stay as evidence. No test framework, so that the fuzz targets use it too.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::test {

class TemporaryFolder {
 public:
  // tag goes into the folder's name: qv5713-<tag>-<random>.
  explicit TemporaryFolder(std::string_view tag = "test");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // The folder as UTF-8 text, in the system's own spelling.
  const std::string& Path() const { return path_; }
  std::filesystem::path FsPath() const;
  // name inside the folder, joined with the separator the product puts between a folder and
  // a file name, so that expected texts match what the product shows.
  std::string operator/(std::string_view name) const;
  // Writes bytes to name in the folder and returns its full path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

}  // namespace qv::test
