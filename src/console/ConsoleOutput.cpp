#include "console/ConsoleOutput.h"

#include <cstdint>
#include <utility>

namespace qv::console {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out += static_cast<char16_t>(codePoint);
    return;
  }
  codePoint -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
  out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

// The length of the sequence a lead byte starts, 0 for a byte that starts none.
std::size_t SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether byte may follow lead as its first continuation byte: the ranges that keep out
// overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
bool FirstContinuation(std::uint8_t lead, std::uint8_t byte) {
  switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return byte >= 0x80 && byte <= 0xBF;
  }
}

}  // namespace

std::u16string Utf8Decoder::Decode(std::string_view bytes) {
  std::string text = std::move(held_);
  held_.clear();
  text.append(bytes);
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint8_t lead = byte(i);
    const std::size_t length = SequenceLength(lead);
    if (length == 1) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // How many bytes of the sequence are there and right.
    std::size_t valid = 1;
    while (valid < length && i + valid < text.size()) {
      const std::uint8_t next = byte(i + valid);
      const bool fits = valid == 1 ? FirstContinuation(lead, next) : (next & 0xC0) == 0x80;
      if (!fits) break;
      ++valid;
    }
    if (valid == length) {
      char32_t codePoint = lead & (0xFF >> (length + 1));
      for (std::size_t k = 1; k < length; ++k) codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
      AppendUtf16(out, codePoint);
      i += length;
    } else if (i + valid == text.size()) {
      // The rest may come with the next write.
      held_ = text.substr(i);
      break;
    } else {
      out += kReplacement;
      i += valid;
    }
  }
  return out;
}

}  // namespace qv::console
