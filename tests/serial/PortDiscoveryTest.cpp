// Finding the ports that exist at start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AppTestSupport.h"
#include "serial/PortDiscovery.h"

namespace qv::test {
namespace {

// Whether a port is held is told by the kind of its failure; the words are for the user.
TEST(PortDiscoveryTest, AHeldPortIsListedByTheKindOfItsFailureNotByItsWords) {
  FakeComPort port;
  port.devices = {{1, FakeComPort::Device::Free}};
  port.failures.emplace(2, SerialError(SerialErrorKind::Held, "Device or resource busy"));
  port.failures.emplace(3, SerialError(SerialErrorKind::SystemError, "ie_Open, said another layer"));
  port.failures.emplace(4, SerialError(SerialErrorKind::NoPermission, "Permission denied"));
  port.failures.emplace(5, SerialError(SerialErrorKind::DeviceGone, "Input/output error"));
  port.failures.emplace(6, SerialError(SerialErrorKind::Missing));
  EXPECT_EQ(serial::ProbePorts(port), (std::vector<std::uint16_t>{1, 2}));
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace qv::test
