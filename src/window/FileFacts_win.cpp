/*
 * Converts the UTF-8 path to a wide path before asking std::filesystem; a path that is not valid
 * UTF-8 counts as absent, with size 0.
 */
#include "window/FileFacts.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "image/WideText.h"

namespace qv::window {

namespace {

// The path as Windows names it; nothing when path is not UTF-8.
std::optional<std::filesystem::path> WidePath(const std::string& path) {
  const std::optional<std::wstring> wide = qv::WideFromUtf8(path);
  if (!wide) return std::nullopt;
  return std::filesystem::path(*wide);
}

}  // namespace

bool FileExists(const std::string& path) {
  const std::optional<std::filesystem::path> wide = WidePath(path);
  std::error_code error;
  // The && skips the lookup when conversion failed; the error_code makes a failing lookup read as
  // false, not throw.
  return wide && std::filesystem::exists(*wide, error);
}

std::int64_t FileSize(const std::string& path) {
  const std::optional<std::filesystem::path> wide = WidePath(path);
  if (!wide) return 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(*wide, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace qv::window
