// Held output: what a port is asked to send leaves in one piece once the code that sent it
// is over, at every level of nested data events, in order, and never when dropped.
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/HeldOutput.h"

namespace qv::serial {
namespace {

class HeldOutputTest : public ::testing::Test {
 protected:
  QObject context;
  std::vector<std::string> sent;
  HeldOutput output{&context, [this](std::string bytes) { sent.push_back(std::move(bytes)); }};
};

TEST_F(HeldOutputTest, OutsideAnEventBytesLeaveTogetherAtTheNextPass) {
  output.Hold("$LDR");
  output.Hold("\r");
  EXPECT_TRUE(sent.empty());
  QCoreApplication::processEvents();
  EXPECT_EQ(sent, std::vector<std::string>{"$LDR\r"});
  QCoreApplication::processEvents();
  EXPECT_EQ(sent.size(), 1u);
}

// A nested event (inside a message box of the outer one) sends all that is held when it is
// over, in the order it was held, without waiting for the outer event.
TEST_F(HeldOutputTest, EachEventSendsWhatIsHeldWhenItIsOver) {
  output.HandleEvent([&] {
    output.Hold("outer ");
    output.HandleEvent([&] { output.Hold("inner"); });
    EXPECT_EQ(sent, std::vector<std::string>{"outer inner"});
    output.Hold("frame");
    EXPECT_TRUE(output.InEvent());
  });
  EXPECT_FALSE(output.InEvent());
  EXPECT_EQ(sent, (std::vector<std::string>{"outer inner", "frame"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(HeldOutputTest, DroppedBytesNeverLeave) {
  output.Hold("outside");
  output.Drop();
  output.HandleEvent([&] {
    output.Hold("inside");
    output.Drop();
  });
  QCoreApplication::processEvents();
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace qv::serial
