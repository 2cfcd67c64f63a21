// The port map on Windows: port n is COMn unless its variable points elsewhere.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "serial/PortMap.h"

namespace qv::serial {
namespace {

TEST(PortMapWindowsTest, PortNIsComN) {
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(SystemPortDevice(n), "COM" + std::to_string(n)) << n;
  EXPECT_EQ(SystemPortDevice(12), "COM12");
  EXPECT_EQ(SystemPortDevice(0), std::nullopt);
  EXPECT_EQ(SystemPortDevice(-1), std::nullopt);
}

TEST(PortMapWindowsTest, ThePortsVariableStandsBeforeComN) {
  ASSERT_EQ(::_putenv_s("QV5713_PORT_3", "\\\\.\\COM17"), 0);
  EXPECT_EQ(PortDevice(3), "\\\\.\\COM17");
  // Windows keeps no variable with an empty value: removing it brings COMn back.
  ASSERT_EQ(::_putenv_s("QV5713_PORT_3", ""), 0);
  EXPECT_EQ(PortDevice(3), "COM3");
}

}  // namespace
}  // namespace qv::serial
