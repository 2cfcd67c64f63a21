/*
 * Opens, writes and closes the trace through Win32 handles carried as intptr_t. A path is first
 * refused by name when it is a guarded file or a device-namespace path. It is then opened without
 * truncation, and refused again if the handle is not a disk file or is a guarded file. Only then
 * is it cut to zero length. SystemText turns error codes into short messages.
 */
#include <windows.h>

#include <string>

#include "console/TraceFile.h"
#include "image/WideText.h"

namespace qv::console::detail {

namespace {

std::string SystemText(DWORD error) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n > 0 ? std::string(text, n) : "system error " + std::to_string(error);
  if (text != nullptr) ::LocalFree(text);
  // System messages end with a period and CR LF; these are trimmed so the text fits inside the
  // caller's sentence.
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) {
    result.pop_back();
  }
  return result;
}

}  // namespace

std::intptr_t OpenTraceHandle(const std::string& path, const std::vector<GuardedFile>& guarded,
                              std::string& why) {
  const std::wstring wide = WideFromUtf8(path).value_or(std::wstring());
  if (const GuardedFile* file = GuardedFileAt(path, guarded)) {
    why = "is " + file->what;
    return -1;
  }
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) {
    why = "is not a regular file";
    return -1;
  }
  // OPEN_ALWAYS keeps an existing file's content until the checks below pass; only SetEndOfFile,
  // at position 0 on the fresh handle, empties it.
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = "cannot be opened: " + SystemText(::GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || ::GetFileInformationByHandle(h, &info) == 0) {
    why = "is not a regular file";
    ::CloseHandle(h);
    return -1;
  }
  if (const GuardedFile* file = GuardedFileOpenOn(reinterpret_cast<std::intptr_t>(h), guarded)) {
    why = "is " + file->what;
    ::CloseHandle(h);
    return -1;
  }
  if (::SetEndOfFile(h) == 0) {
    why = "cannot be opened: " + SystemText(::GetLastError());
    ::CloseHandle(h);
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(h);
}

bool WriteTraceHandle(std::intptr_t handle, const char* data, std::size_t size, std::string& why) {
  const HANDLE h = reinterpret_cast<HANDLE>(handle);
  while (size > 0) {
    // WriteFile takes a DWORD count, so large writes go in chunks of at most 0x10000000 bytes.
    const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (::WriteFile(h, data, chunk, &written, nullptr) == 0) {
      why = SystemText(::GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

void CloseTraceHandle(std::intptr_t handle) {
  if (handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace qv::console::detail
