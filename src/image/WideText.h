// Text is UTF-8 inside the program and UTF-16 at the Windows API: the two conversions,
// built on Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// utf8 as UTF-16; nothing when it is not UTF-8.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// wide as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace qv
