// What the window shows of an exception that escapes a handler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "AppTestSupport.h"
#include "window/ExceptionDisplay.h"

namespace qv::test {
namespace {

// The title is the last path part after either kind of slash, cut at its first point, with every
// character after the first lowered; the first keeps its case.
TEST(ExceptionDisplayTest, TitleIsTheFileNameUpToItsFirstPointInLowerCaseButTheFirst) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\QV\\QV5713-Upgrade.exe", "Qv5713-upgrade"},
      {"/usr/local/bin/qv5713-upgrade", "qv5713-upgrade"},
      {"Setup.Tool.EXE", "Setup"},
      {"./build/APP", "App"},
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(window::ApplicationTitle(path), title) << path;
}

// The last character is compared as unsigned char with '.', and only one above it gets a point
// appended.
TEST(ExceptionDisplayTest, APointFollowsAMessageEndingAboveThePoint) {
  const std::pair<std::string, std::string> cases[] = {
      {"ie_NOpen - device not open", "ie_NOpen - device not open."},
      {"Permission denied", "Permission denied."},
      {"Closed.", "Closed."},
      {"Done!", "Done!"},              // '!' sorts below '.'
      {"Range 1-", "Range 1-"},        // so does '-'
      {"C:/", "C:/."},                 // '/' sorts just above
      {"Pr\xe9", "Pr\xe9."},           // 8-bit characters count as unsigned
      {"", ""},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(window::ExceptionText(message), text) << message;
}

// A thrown int carries no message, so its box is only checked to be non-empty; a handler that
// returns normally shows nothing.
TEST(ExceptionDisplayTest, RunHandlerShowsWhatEscapesAndSwallowsIt) {
  FakeMessageBoxes boxes;
  window::RunHandler(boxes, [] { throw std::runtime_error("Disk full"); });
  window::RunHandler(boxes, [] { throw 42; });
  window::RunHandler(boxes, [] {});
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0], (FakeMessageBoxes::Box{"error", "window_tests", "Disk full."}));
  EXPECT_EQ(boxes.shown[1].kind, "error");
  EXPECT_FALSE(boxes.shown[1].text.empty());
}

}  // namespace
}  // namespace qv::test
