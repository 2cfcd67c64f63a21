/*
 * Windows versions of the image-folder system calls. Paths pass between UTF-8 and UTF-16 at each
 * call: the executable's folder comes from GetModuleFileNameW, the machine folder comes from the
 * known ProgramData folder, and existence is tested with GetFileAttributesW.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <stdexcept>
#include <string>

#include "app/ImageFolder.h"
#include "image/WideText.h"
#include "record/RecordLocation.h"

namespace qv::app {

std::string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::runtime_error("Cannot find the folder of the executable");
    // When length equals the buffer size, the name was cut off, so the buffer doubles: 260, then
    // 520, and so on, until the name fits.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) {
    throw std::runtime_error("Cannot find the folder of the executable");
  }
  // "C:\qv5713-upgrade.exe" lies in "C:\", not in "C:".
  const bool root = separator == 0 || path[separator - 1] == L':';
  return Utf8FromWide(path.substr(0, root ? separator + 1 : separator));
}

std::vector<std::string> MachineImageFolders() {
  PWSTR programData = nullptr;
  const bool known = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData) == S_OK;
  std::string folder = known ? Utf8FromWide(programData) : std::string();
  // Freed on both paths, because SHGetKnownFolderPath allocates even when it fails, and
  // CoTaskMemFree ignores null.
  CoTaskMemFree(programData);
  if (folder.empty()) return {};
  // Ensures exactly one backslash before the data folder's name, whether or not ProgramData
  // already ends in one.
  if (folder.back() != '\\') folder += '\\';
  return {folder + record::kWindowsDataFolder + "\\images"};
}

bool PathExists(const std::string& path) {
  // A path that WideFromUtf8 cannot convert is looked up as an empty name.
  return GetFileAttributesW(WideFromUtf8(path).value_or(std::wstring()).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).value_or(std::wstring()).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace qv::app
