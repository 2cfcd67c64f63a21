#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>

#include "image/ImageFile.h"
#include "image/WideText.h"
#include "image/ImageFileCount.h"

namespace qv::image {

namespace {

HANDLE ToHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool ImageFile::Open(const std::string& path) {
  Close();
  // The wide name, as the system spells every name: the ANSI calls would read UTF-8 bytes
  // in the user's code page, and a folder named "Prüfung" or "試験" would not be found.
  const std::optional<std::wstring> name = WideFromUtf8(path);
  if (!name || name->empty()) return false;
  // Other readers may open the file beside us; nobody may write, rename or delete it while
  // we hold it, and a file that someone holds open for writing cannot be opened. A folder
  // cannot be opened this way at all (that would need FILE_FLAG_BACKUP_SEMANTICS).
  const HANDLE h = ::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // "COM1", "NUL", "CON" and pipes open as well; only a file on a disk can be an image.
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size)) {
    ::CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size_ = static_cast<std::int64_t>(size.QuadPart);
  detail::CountOpened();
  return true;
}

void ImageFile::Close() {
  if (handle_ == -1) return;
  ::CloseHandle(ToHandle(handle_));
  handle_ = -1;
  size_ = 0;
  detail::CountClosed();
}

bool ImageFile::Rewind() {
  if (handle_ == -1) return false;
  LARGE_INTEGER start{};
  return ::SetFilePointerEx(ToHandle(handle_), start, nullptr, FILE_BEGIN) != 0;
}

std::int64_t ImageFile::Read(void* buffer, std::size_t n) {
  if (handle_ == -1) return -1;
  const DWORD want = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!::ReadFile(ToHandle(handle_), buffer, want, &got, nullptr)) return -1;
  return static_cast<std::int64_t>(got);
}

char ImageFile::PathSeparator() { return '\\'; }

bool ImageFile::IsPathSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace qv::image
