/*
 * Converts between an argument's raw bytes and a QString: ArgumentFromBytes decodes each valid
 * UTF-8 sequence that ValidSequence finds and turns each stray byte into one unit in
 * U+DC80..U+DCFF. ArgumentBytes walks the UTF-16 units back, re-encoding text through AppendUtf8
 * and turning each of those units into its byte, so the bytes that go in come back out unchanged.
 */
#include "app/CommandLine.h"

#include <cstdint>

namespace qv::app {
namespace {

// Bytes below 0x80 are always valid, so only 0x80..0xFF are ever escaped; the range is low
// surrogates, which ValidSequence never lets a sequence decode to.
constexpr char16_t kEscapeBase = 0xDC00;  // U+DC80..U+DCFF: the bytes 0x80..0xFF

// The length of the valid UTF-8 sequence at the start of bytes, 0 when there is none.
// Overlong forms, UTF-16 surrogates and code points above U+10FFFF are not valid.
std::size_t ValidSequence(std::string_view bytes, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // The lead byte picks the length and the smallest code point that length may carry; for C3 A9
  // that is length 2, minimum 0x80 and payload 0x03.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
    codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the input is invalid, so its bytes are escaped one by one.
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  // Continuing C3 A9: (0x03 << 6) | 0x29 = 0xE9, not below 0x80, so 2 is returned; C0 80 gives 0,
  // below the minimum, an overlong form.
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

QString ArgumentFromBytes(std::string_view bytes) {
  QString argument;
  // Each input byte yields at most one UTF-16 unit, since a four-byte sequence becomes only two.
  argument.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = ValidSequence(bytes, codePoint);
    if (length == 0) {
      argument += QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(bytes[0])));
      bytes.remove_prefix(1);
      continue;
    }
    if (codePoint < 0x10000) {
      argument += QChar(static_cast<char16_t>(codePoint));
    } else {
      argument += QChar(QChar::highSurrogate(codePoint));
      argument += QChar(QChar::lowSurrogate(codePoint));
    }
    bytes.remove_prefix(length);
  }
  return argument;
}

std::string ArgumentBytes(const QString& argument) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(argument.size()));
  for (qsizetype i = 0; i < argument.size(); ++i) {
    const char16_t unit = argument[i].unicode();
    // Pairs are tested before escapes, so a low unit in U+DC80..U+DCFF that completes a pair stays
    // text.
    if (QChar::isHighSurrogate(unit) && i + 1 < argument.size() &&
        QChar::isLowSurrogate(argument[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, argument[++i].unicode()));
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      bytes += static_cast<char>(unit - kEscapeBase);
    } else if (QChar::isSurrogate(unit)) {
      AppendUtf8(bytes, 0xFFFD);
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

}  // namespace qv::app
