// The USB ids of a Windows device instance id, one case a row.
#include <gtest/gtest.h>

#include "serial/PortInfo.h"

namespace qv::serial {
namespace {

// Each row pairs an instance id with what ParseInstanceId must give: absent ids as std::nullopt,
// an absent serial as the empty string.
TEST(PortInfoTest, InstanceIdsGiveTheirUsbIds) {
  // Vendor and product are judged apart: the row whose vendor field is not hex still keeps its
  // product.
  const struct {
    const char* id;
    std::optional<std::uint16_t> vendor;
    std::optional<std::uint16_t> product;
    const char* serial;
  } cases[] = {
      {"USB\\VID_0403&PID_6001\\A600ABCD", 0x0403, 0x6001, "A600ABCD"},
      {"FTDIBUS\\VID_0403+PID_6001+A600ABCDA\\0000", 0x0403, 0x6001, "A600ABCD"},
      {"USB\\VID_2341&PID_0043\\5&2E4B1C6A&0&2", 0x2341, 0x0043, ""},
      {"USB\\VID_067B&PID_2303\\6&1A2B3C4D&0&1", 0x067b, 0x2303, ""},
      {"usb\\vid_10c4&pid_ea60\\0001", 0x10c4, 0xea60, "0001"},
      {"USB\\VID_1A86&PID_7523&MI_00\\7&1F2E3D4C&0&0000", 0x1a86, 0x7523, ""},
      {"ACPI\\PNP0501\\1", std::nullopt, std::nullopt, ""},
      {"USB\\VID_12G4&PID_0001\\X", std::nullopt, 0x0001, "X"},
      {"", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Each expectation streams the id, so a failure names its row.
    const DeviceIds ids = ParseInstanceId(c.id);
    EXPECT_EQ(ids.vendorId, c.vendor) << c.id;
    EXPECT_EQ(ids.productId, c.product) << c.id;
    EXPECT_EQ(ids.serialNumber, c.serial) << c.id;
  }
}

}  // namespace
}  // namespace qv::serial
