#include <windows.h>

#include <string>

#include "console/GuardedFile.h"
#include "image/WideText.h"

namespace qv::console {

namespace {

std::wstring Wide(const std::string& path) { return WideFromUtf8(path).value_or(std::wstring()); }

// A path in the device namespace (\\.\COM12), or a name the system takes for a device
// wherever it stands (COM3, NUL), which it spells out as \\.\COM3.
bool IsDevice(const std::wstring& path) {
  const auto inDeviceNamespace = [](const std::wstring& p) {
    return p.rfind(L"\\\\.\\", 0) == 0 || p.rfind(L"//./", 0) == 0;
  };
  if (inDeviceNamespace(path)) return true;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  return inDeviceNamespace(full);
}

// The volume and file index of an existing file, without reading it or disturbing another
// opener (no access asked for); false when it cannot be had, and for a device, which is
// not opened at all.
bool Identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  if (path.empty() || IsDevice(path)) return false;
  const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

const GuardedFile* GuardedFileWith(const BY_HANDLE_FILE_INFORMATION& info,
                                   const std::vector<GuardedFile>& guarded) {
  for (const GuardedFile& file : guarded) {
    BY_HANDLE_FILE_INFORMATION other{};
    if (!Identity(Wide(file.path), other)) continue;
    if (info.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
        info.nFileIndexHigh == other.nFileIndexHigh && info.nFileIndexLow == other.nFileIndexLow) {
      return &file;
    }
  }
  return nullptr;
}

}  // namespace

const GuardedFile* GuardedFileAt(const std::string& path, const std::vector<GuardedFile>& guarded) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return nullptr;
  // A device (COM3, \\.\COM12) is no file: it is known by its name alone.
  for (const GuardedFile& file : guarded) {
    if (!file.path.empty() && ::lstrcmpiW(Wide(file.path).c_str(), wide.c_str()) == 0) return &file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!Identity(wide, info)) return nullptr;
  return GuardedFileWith(info, guarded);
}

const GuardedFile* GuardedFileOpenOn(std::intptr_t handle, const std::vector<GuardedFile>& guarded) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info) == 0) return nullptr;
  return GuardedFileWith(info, guarded);
}

}  // namespace qv::console
