// Port numbers to devices: the natural name order and the port variables.
#include <QtGlobal>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "serial/PortMap.h"

namespace qv::test {
namespace {

// NthDeviceByName counts from 1 over the names in sorted order, not in the order given; 0, a
// number past the last name, and an empty list all give std::nullopt.
TEST(PortMapTest, NthDeviceCountsInNameOrder) {
  // Names only: nothing here is opened.
  const std::vector<std::string> devices = {"/dev/usb-serial-b", "/dev/acm-modem", "/dev/serial-a"};
  EXPECT_EQ(serial::NthDeviceByName(1, devices), "/dev/acm-modem");
  EXPECT_EQ(serial::NthDeviceByName(2, devices), "/dev/serial-a");
  EXPECT_EQ(serial::NthDeviceByName(3, devices), "/dev/usb-serial-b");
  EXPECT_EQ(serial::NthDeviceByName(4, devices), std::nullopt);
  EXPECT_EQ(serial::NthDeviceByName(0, devices), std::nullopt);
  EXPECT_EQ(serial::NthDeviceByName(1, {}), std::nullopt);
}

TEST(PortMapTest, NumbersInNamesCountAsNumbers) {
  // Names only: nothing is opened.
  const std::vector<std::string> devices = {"simS10", "simUSB0", "simS2",
                                            "simS1",  "simACM0", "simS02"};
  // Digits compare by value: simS10 comes after simS2 although '1' sorts before '2' as text, and
  // simS02 sits between simS1 and simS2.
  const std::vector<std::string> expected = {"simACM0", "simS1", "simS02",
                                             "simS2",   "simS10", "simUSB0"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(serial::NthDeviceByName(static_cast<int>(i) + 1, devices), expected[i]);
  }
  // A name is not less than itself, and a name that is a prefix of another comes first.
  EXPECT_FALSE(serial::NaturalLess("simS2", "simS2"));
  EXPECT_TRUE(serial::NaturalLess("simS9", "simS10"));
  EXPECT_FALSE(serial::NaturalLess("simS10", "simS9"));
  EXPECT_TRUE(serial::NaturalLess("simS", "simS0"));
}

// Runs PointAllPortsNowhere after each test, so the variables one test sets do not carry into the
// next.
class PortVariableTest : public ::testing::Test {
 protected:
  void TearDown() override { PointAllPortsNowhere(); }
};

TEST_F(PortVariableTest, TheVariableNamesTheDeviceOfItsPortOnly) {
  SetVariable("QV5713_PORT_4", "/tmp/instrument-link");
  EXPECT_EQ(serial::PortDevice(4), "/tmp/instrument-link");
  // Only port 4's variable was set, so port 3 still gives NowherePath(3).
  EXPECT_EQ(serial::PortDevice(3), NowherePath(3));
}

TEST_F(PortVariableTest, AnEmptyVariableMeansNoPort) {
  SetVariable("QV5713_PORT_2", "");
  // Some systems keep no variable whose value is empty; there is then nothing to check, so the
  // test skips.
  if (!qEnvironmentVariableIsSet("QV5713_PORT_2")) {
    GTEST_SKIP() << "this system keeps no empty variable (Windows: PortMapWindowsTest)";
  }
  EXPECT_EQ(serial::PortDevice(2), std::nullopt);
}

}  // namespace
}  // namespace qv::test
