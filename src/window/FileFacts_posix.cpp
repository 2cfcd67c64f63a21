/*
 * Uses std::filesystem's error_code overloads, so a failing lookup gives false or 0 instead of
 * throwing.
 */
#include "window/FileFacts.h"

#include <filesystem>
#include <system_error>

namespace qv::window {

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error);
}

std::int64_t FileSize(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace qv::window
