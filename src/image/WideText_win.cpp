/*
 * Converts text between UTF-8 and UTF-16 with the Windows API. Each conversion makes two calls:
 * the first measures the result's length and the second fills a buffer of exactly that size.
 */
#include "image/WideText.h"

#include <windows.h>

namespace qv {

std::optional<std::wstring> WideFromUtf8(std::string_view utf8) {
  // Empty text is answered at once, because the API reports a zero-length input as a failure.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 fail here, giving nullopt rather than a text with
  // replaced characters.
  if (wide <= 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, text.data(), wide);
  return text;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace qv
