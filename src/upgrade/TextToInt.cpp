/*
 * Parses in one pass: skips blanks, takes a sign and a hex prefix, then folds every remaining
 * character into a 64-bit magnitude, applying the sign and the 32-bit range check only at the end.
 */
#include "upgrade/TextToInt.h"

#include <limits>

namespace qv {

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> TextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  const std::size_t firstDigit = i;
  const std::int64_t base = hex ? 16 : 10;
  // One past the magnitude of INT32_MIN, so overflow is seen before it can wrap.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], hex);
    // Any character that is not a digit of the base rejects the whole text, a trailing blank
    // included.
    if (d < 0) return std::nullopt;
    magnitude = magnitude * base + d;
    if (magnitude > kLimit) return std::nullopt;
  }
  // A sign or prefix with no digits after it, such as "-" or "$", is refused.
  if (i == firstDigit) return std::nullopt;

  const std::int64_t value = negative ? -magnitude : magnitude;
  // A magnitude of 2147483648 passes the loop: negated it is INT32_MIN, but positive it is over
  // the maximum.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace qv
