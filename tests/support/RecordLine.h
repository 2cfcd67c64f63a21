// S-record lines written from their fields, for tests that need images of a given shape:
// upper-case hex, the count of the address, data and checksum bytes, the checksum the ones'
// complement of the low byte of the sum of count, address and data, CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::test {

// The record line of type ('0' to '9') with its address in the width the type gives it
// (two bytes for S0, S1, S5, S9; three for S2, S8; four for S3, S7).
std::string RecordLine(char type, std::uint32_t address, const std::vector<std::uint8_t>& data);

}  // namespace qv::test
