// The smallest useful image, for tests that need image files but not their content: an S0
// line, one S3 record of four data bytes, an S7 line; 16 + 24 + 16 = 56 bytes. Both image
// kinds accept it.
#pragma once

#include <string>
#include <string_view>

namespace qv::test {

inline constexpr std::string_view kS0Line = "S0050000414277\r\n";
inline constexpr std::string_view kS3Line = "S3090001000001020304EB\r\n";
inline constexpr std::string_view kS7Line = "S70500010000F9\r\n";
inline const std::string kSmallImage = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);
// The frame of kS3Line on the wire: count, address, data, checksum.
inline const std::string kS3Frame("\x09\x00\x01\x00\x00\x01\x02\x03\x04\xEB", 10);

}  // namespace qv::test
