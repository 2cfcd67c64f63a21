// --help speaks of devices and stops as this system names them.
#include <gtest/gtest.h>

#include <string>

#include "app/ArgumentParser.h"

namespace qv::test {
namespace {

TEST(HelpTextTest, NamesDevicesAndSignalsAsPosixDoes) {
  const std::string help = app::UsageText();
  for (const char* text : {"a device (/dev/ttyUSB0,\n", "  130  stopped by SIGINT (Ctrl+C); 143 by SIGTERM\n",
                           "otherwise the n-th serial device of the system"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  for (const char* text : {"Ctrl+Break", "COMn", "Device Manager"}) {
    EXPECT_EQ(help.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qv::test
