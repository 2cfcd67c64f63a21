/*
 * Pulls the USB vendor id, product id and serial number out of a Windows device instance id: the
 * two ids from "VID_" and "PID_" anywhere in it, the serial from its backslash-separated parts
 * according to the bus its first part names.
 */
#include "serial/PortInfo.h"

#include <cctype>

namespace qv::serial {

namespace {

// Only text is folded to upper case, so a prefix matches only when it is written in upper case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The four hex digits after key ("VID_"), anywhere in text.
std::optional<std::uint16_t> HexAfter(std::string_view text, std::string_view key) {
  // The first occurrence of key decides: a non-hex character among its four digits gives nothing,
  // and no later occurrence is tried.
  for (std::size_t at = 0; at + key.size() + 4 <= text.size(); ++at) {
    if (!StartsWithNoCase(text.substr(at), key)) continue;
    unsigned value = 0;
    for (std::size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
      const int c = std::tolower(static_cast<unsigned char>(text[i]));
      if (!std::isxdigit(c)) return std::nullopt;
      // VID_0403 builds 0, 4, 64, 1027, which is 0x0403.
      value = value * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    return static_cast<std::uint16_t>(value);
  }
  return std::nullopt;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

DeviceIds ParseInstanceId(std::string_view instanceId) {
  DeviceIds ids;
  ids.vendorId = HexAfter(instanceId, "VID_");
  ids.productId = HexAfter(instanceId, "PID_");
  const std::vector<std::string_view> parts = Split(instanceId, '\\');
  // With fewer than three parts, only the ids are returned and there is no serial.
  if (parts.size() < 3) return ids;
  if (StartsWithNoCase(parts[0], "USB") && parts[2].find('&') == std::string_view::npos) {
    ids.serialNumber = std::string(parts[2]);
  } else if (StartsWithNoCase(parts[0], "FTDIBUS")) {
    const std::vector<std::string_view> fields = Split(parts[1], '+');
    // FTDIBUS\VID_0403+PID_6001+A600ABCDA\0000 gives A600ABCD; a field of one character gives no
    // serial.
    if (fields.size() >= 3 && fields[2].size() > 1) {
      ids.serialNumber = std::string(fields[2].substr(0, fields[2].size() - 1));
    }
  }
  return ids;
}

}  // namespace qv::serial
