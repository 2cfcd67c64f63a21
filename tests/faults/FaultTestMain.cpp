// One QApplication for the whole run, on the offscreen platform, with every serial port
// of the utility pointed at a path that does not exist until a test points port 1 at its
// simulator: no test may reach a real device.
#include <QApplication>

#include <gtest/gtest.h>


#include "AppTestSupport.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qv::test::PointAllPortsNowhere();
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
