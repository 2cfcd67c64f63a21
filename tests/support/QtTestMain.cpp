// One QApplication for the whole run, on the offscreen platform (on Windows its own), with
// every serial port of the utility pointed at a path that does not exist: no test may reach
// a real device.
#include <QApplication>

#include <gtest/gtest.h>

#include <string>

#include "serial/PortMap.h"
#include "AppTestSupport.h"

int main(int argc, char** argv) {
  // offscreen, or windows where Qt has no other (cmake/QvTests.cmake).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QV_TEST_QPA_PLATFORM);
  qv::test::PointAllPortsNowhere();
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
