/*
 * Finds the read position a process holds on a file by matching the device and inode of each entry
 * under its /proc fd folder against the file's own, then reading the "pos:" field of that
 * descriptor's fdinfo entry.
 */
#include "OpenFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::test {

std::optional<std::int64_t> OpenFileOffset(pid_t pid, const std::string& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) != 0) return std::nullopt;
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  std::error_code error;
  // A process that is gone or cannot be read sets error and leaves the loop empty, so the answer
  // is nothing.
  for (const auto& entry : std::filesystem::directory_iterator(process / "fd", error)) {
    struct stat held {};
    if (::stat(entry.path().c_str(), &held) != 0) continue;
    if (held.st_dev != wanted.st_dev || held.st_ino != wanted.st_ino) continue;
    std::ifstream info(process / "fdinfo" / entry.path().filename());
    std::string key;
    std::int64_t value = 0;
    while (info >> key >> value) {
      if (key == "pos:") return value;
    }
  }
  return std::nullopt;
}

}  // namespace qv::test
