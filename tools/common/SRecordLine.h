// One Motorola S-record line from its fields: "S" and the type, then in upper-case hex the
// count (address, data and checksum bytes), the address in addressBytes bytes, the data and
// the checksum (the ones' complement of the low byte of the sum of count, address and
// data), then CR LF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::tools {

inline std::string SRecordLine(char type, std::uint32_t address, int addressBytes,
                               std::span<const std::uint8_t> data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(static_cast<std::size_t>(addressBytes) + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<std::uint8_t>(~sum));
  std::string line{'S', type};
  for (const std::uint8_t b : bytes) {
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
  }
  return line + "\r\n";
}

}  // namespace qv::tools
