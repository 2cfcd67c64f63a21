// Port numbers to devices: the natural name order and the port variables.
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "serial/PortMap.h"

namespace qv::app::test {
namespace {

TEST(PortMapTest, NthDeviceCountsInNameOrder) {
  // Names only: nothing here is opened.
  const std::vector<std::string> devices = {"/dev/usb-serial-b", "/dev/acm-modem", "/dev/serial-a"};
  EXPECT_EQ(NthDeviceByName(1, devices), "/dev/acm-modem");
  EXPECT_EQ(NthDeviceByName(2, devices), "/dev/serial-a");
  EXPECT_EQ(NthDeviceByName(3, devices), "/dev/usb-serial-b");
  EXPECT_EQ(NthDeviceByName(4, devices), std::nullopt);
  EXPECT_EQ(NthDeviceByName(0, devices), std::nullopt);
  EXPECT_EQ(NthDeviceByName(1, {}), std::nullopt);
}

TEST(PortMapTest, NumbersInNamesCountAsNumbers) {
  // Names only: nothing is opened.
  const std::vector<std::string> devices = {"ttyS10", "ttyUSB0", "ttyS2",
                                            "ttyS1",  "ttyACM0", "ttyS02"};
  const std::vector<std::string> expected = {"ttyACM0", "ttyS1", "ttyS02",
                                             "ttyS2",   "ttyS10", "ttyUSB0"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(NthDeviceByName(static_cast<int>(i) + 1, devices), expected[i]);
  }
  EXPECT_FALSE(NaturalLess("ttyS2", "ttyS2"));
  EXPECT_TRUE(NaturalLess("ttyS9", "ttyS10"));
  EXPECT_FALSE(NaturalLess("ttyS10", "ttyS9"));
  EXPECT_TRUE(NaturalLess("ttyS", "ttyS0"));
}

class PortVariableTest : public ::testing::Test {
 protected:
  void TearDown() override { PointAllPortsNowhere(); }
};

TEST_F(PortVariableTest, TheVariableNamesTheDeviceOfItsPortOnly) {
  SetVariable("QV5713_PORT_4", "/tmp/instrument-link");
  EXPECT_EQ(PortDevice(4), "/tmp/instrument-link");
  EXPECT_EQ(PortDevice(3), NowherePath(3));
}

TEST_F(PortVariableTest, AnEmptyVariableMeansNoPort) {
  SetVariable("QV5713_PORT_2", "");
  if (!qEnvironmentVariableIsSet("QV5713_PORT_2")) {
    GTEST_SKIP() << "this system keeps no empty variable (Windows: PortMapWindowsTest)";
  }
  EXPECT_EQ(PortDevice(2), std::nullopt);
}

}  // namespace
}  // namespace qv::app::test
