// Text to 32-bit integer, as the instrument's software writes its numbers: leading blanks
// skipped, an optional sign, then decimal digits, or hexadecimal digits after a leading
// "$", "x"/"X" or "0x"/"0X". Nothing may follow the digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

// The value, or nothing when the text is empty, malformed or outside the 32-bit signed range.
std::optional<std::int32_t> TextToInt(std::string_view text);

}  // namespace qv
