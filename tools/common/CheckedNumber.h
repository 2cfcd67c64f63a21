// A decimal number of a command-line option, taken only when the whole text is one and it
// lies within its range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace qv::tools {

// The number text spells, when all of text is decimal digits (a leading '-' for a signed T)
// and the value lies within [low, high]; nothing otherwise.
template <typename T>
std::optional<T> ToNumber(std::string_view text, T low, T high) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace qv::tools
