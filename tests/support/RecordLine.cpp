/*
 * Picks the address width from the record type, two bytes for any type not listed, and hands it to
 * the shared S-record writer.
 */
#include "RecordLine.h"

#include "SRecordLine.h"

namespace qv::test {

namespace {

int AddressBytes(char type) {
  switch (type) {
    case '2':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 2;
  }
}

}  // namespace

std::string RecordLine(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  return tools::SRecordLine(type, address, AddressBytes(type), data);
}

}  // namespace qv::test
