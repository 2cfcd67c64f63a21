// The window's reply timer: the guards over QTimer that keep a running count.
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

#include "serial/QtReplyTimer.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// QTimer restarts its count on start() and setInterval(); the guards must keep a running
// count. Time has to pass for the count to show, but only a few milliseconds of it.
class ReplyTimerTest : public ::testing::Test {
 protected:
  // A coarse timer may move its deadline by up to 5 %, which would hide a restart.
  void SetUp() override { qtimer.setTimerType(Qt::PreciseTimer); }

  void LetTimePass() {
    const QDeadlineTimer passed(30);
    while (!passed.hasExpired()) {
    }
  }

  QTimer qtimer;
  serial::QtReplyTimer timer{qtimer};
};

TEST_F(ReplyTimerTest, StartingARunningTimerKeepsItsCount) {
  timer.SetInterval(10s);
  timer.Start();
  LetTimePass();
  timer.Start();
  EXPECT_TRUE(timer.IsActive());
  EXPECT_LE(qtimer.remainingTime(), 9980);
}

TEST_F(ReplyTimerTest, SettingThePresentIntervalKeepsTheCount) {
  timer.SetInterval(10s);
  timer.Start();
  LetTimePass();
  timer.SetInterval(10s);
  EXPECT_LE(qtimer.remainingTime(), 9980);
  EXPECT_EQ(timer.Interval(), 10s);
}

TEST_F(ReplyTimerTest, ADifferentIntervalRestartsTheCount) {
  timer.SetInterval(10s);
  timer.Start();
  LetTimePass();
  timer.SetInterval(15s);
  EXPECT_TRUE(timer.IsActive());
  EXPECT_GT(qtimer.remainingTime(), 14900);
  EXPECT_EQ(timer.Interval(), 15s);
}

TEST_F(ReplyTimerTest, SettingAnIntervalDoesNotStartAStoppedTimer) {
  timer.SetInterval(3s);
  EXPECT_FALSE(timer.IsActive());
  timer.Start();
  timer.Stop();
  timer.Stop();
  EXPECT_FALSE(timer.IsActive());
  timer.SetInterval(1s);
  EXPECT_FALSE(timer.IsActive());
  EXPECT_EQ(timer.Interval(), 1s);
}

}  // namespace
}  // namespace qv::test
