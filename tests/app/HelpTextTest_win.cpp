// --help speaks of devices and stops as Windows names them, and of its folders with '\'.
#include <gtest/gtest.h>

#include <string>

#include "app/ArgumentParser.h"
#include "app/ImageFolder.h"

namespace qv::test {
namespace {

TEST(HelpTextTest, NamesPortsStopsAndFoldersAsWindowsDoes) {
  const std::string help = app::UsageText();
  for (const char* text : {"a device (COM3,\n", "  130  stopped by Ctrl+C; 143 by Ctrl+Break\n",
                           "otherwise COMn", "\\QV5713 Upgrade\\images\n"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  for (const char* text : {"/dev/", "SIGTERM", "SIGINT", "ttyS", "dialout"}) {
    EXPECT_EQ(help.find(text), std::string::npos) << text;
  }
  // Every folder of the images section as Windows spells it.
  const std::string images = help.substr(help.find("\nImages:\n"));
  EXPECT_EQ(images.find('/'), std::string::npos) << images;
  EXPECT_NE(images.find(app::ExecutableFolder()), std::string::npos) << images;
}

}  // namespace
}  // namespace qv::test
