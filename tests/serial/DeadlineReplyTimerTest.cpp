// The reply timer of the headless mode: ticks as a repeating QTimer would, with restarts
// that only move a deadline. A test clock stands in for the time; Expire() for the QTimer.
#include <QTest>

#include <gtest/gtest.h>

#include "serial/DeadlineReplyTimer.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using Clock = serial::DeadlineReplyTimer::Clock;

class DeadlineReplyTimerTest : public ::testing::Test {
 protected:
  // The time since t0 at which each tick came.
  std::vector<std::chrono::milliseconds> ticks;
  Clock::time_point t0{std::chrono::hours(5)};
  Clock::time_point now = t0;
  std::function<void()> onTick;
  serial::DeadlineReplyTimer timer{[this] {
                             ticks.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 now - t0));
                             if (onTick) onTick();
                           },
                           [this] { return now; }};

  // The QTimer fires at t0 + at.
  void FireAt(std::chrono::milliseconds at) {
    now = t0 + at;
    timer.Expire();
  }
  void At(std::chrono::milliseconds at) { now = t0 + at; }
  // Started at t0 with this interval.
  void StartWith(std::chrono::milliseconds interval) {
    timer.SetInterval(interval);
    timer.Start();
  }
};

TEST_F(DeadlineReplyTimerTest, TicksEveryIntervalFromTheStartAndNotBefore) {
  StartWith(1000ms);
  EXPECT_TRUE(timer.IsActive());
  EXPECT_TRUE(timer.Armed());
  EXPECT_EQ(timer.ArmedFor(), 1000ms);
  FireAt(999ms);
  EXPECT_TRUE(ticks.empty());
  // Fired early: armed again for the rest.
  EXPECT_EQ(timer.ArmedFor(), 1ms);
  FireAt(1000ms);
  FireAt(1999ms);
  FireAt(2000ms);
  EXPECT_EQ(ticks, (std::vector{1000ms, 2000ms}));
}

// What the engine does on every data event: the window starts again from the event.
TEST_F(DeadlineReplyTimerTest, StopAndStartMoveTheDeadlineWithoutRearming) {
  StartWith(1000ms);
  At(600ms);
  timer.Stop();
  EXPECT_FALSE(timer.IsActive());
  timer.Start();
  EXPECT_EQ(timer.ArmedFor(), 1000ms);  // still the arming of the first start
  FireAt(1000ms);
  EXPECT_TRUE(ticks.empty());
  EXPECT_EQ(timer.ArmedFor(), 600ms);
  FireAt(1600ms);
  EXPECT_EQ(ticks, std::vector{1600ms});
}

TEST_F(DeadlineReplyTimerTest, StartingARunningTimerChangesNothing) {
  StartWith(1000ms);
  At(500ms);
  timer.Start();
  FireAt(1000ms);
  EXPECT_EQ(ticks, std::vector{1000ms});
}

TEST_F(DeadlineReplyTimerTest, AStoppedTimerNeverTicksAndDisarmsWhenItFires) {
  StartWith(1000ms);
  At(10ms);
  timer.Stop();
  FireAt(1000ms);
  EXPECT_TRUE(ticks.empty());
  EXPECT_FALSE(timer.Armed());
  FireAt(5000ms);
  EXPECT_TRUE(ticks.empty());
}

struct IntervalCase {
  const char* name;
  std::chrono::milliseconds newInterval;
  std::chrono::milliseconds expectedTick;
};
void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class IntervalChange : public DeadlineReplyTimerTest,
                       public ::testing::WithParamInterface<IntervalCase> {};

// A different interval restarts the count from now, as setInterval does on a QTimer; the
// present one changes nothing.
TEST_P(IntervalChange, RestartsTheCountOnlyWhenDifferent) {
  const IntervalCase& c = GetParam();
  StartWith(1000ms);
  At(500ms);
  timer.SetInterval(c.newInterval);
  EXPECT_EQ(timer.Interval(), c.newInterval);
  for (auto at = 501ms; at <= 4000ms && ticks.empty(); at += 1ms) FireAt(at);
  EXPECT_EQ(ticks, std::vector{c.expectedTick});
}

INSTANTIATE_TEST_SUITE_P(DeadlineReplyTimer, IntervalChange,
                         ::testing::Values(IntervalCase{"Same", 1000ms, 1000ms},
                                           IntervalCase{"Longer", 3000ms, 3500ms},
                                           IntervalCase{"Shorter", 100ms, 600ms}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DeadlineReplyTimerTest, AShorterIntervalArmsTheQTimerSooner) {
  StartWith(1000ms);
  At(500ms);
  timer.SetInterval(100ms);
  EXPECT_EQ(timer.ArmedFor(), 100ms);
}

TEST_F(DeadlineReplyTimerTest, SettingTheIntervalOfAStoppedTimerOnlyStoresIt) {
  timer.SetInterval(1000ms);
  EXPECT_FALSE(timer.Armed());
  At(300ms);
  timer.Start();
  FireAt(1300ms);
  EXPECT_EQ(ticks, std::vector{1300ms});
}

// The engine changes the interval from inside a tick (the loader's wait gives way to the
// reply window): the next tick is the new interval after this one.
TEST_F(DeadlineReplyTimerTest, AnIntervalChangedInsideATickCountsFromThatTick) {
  StartWith(3000ms);
  onTick = [this] { timer.SetInterval(500ms); };
  FireAt(3000ms);
  onTick = nullptr;
  EXPECT_EQ(timer.ArmedFor(), 500ms);
  FireAt(3500ms);
  EXPECT_EQ(ticks, (std::vector{3000ms, 3500ms}));
}

TEST_F(DeadlineReplyTimerTest, StoppedInsideATickItTicksNoMore) {
  StartWith(100ms);
  onTick = [this] { timer.Stop(); };
  FireAt(100ms);
  FireAt(200ms);
  EXPECT_EQ(ticks, std::vector{100ms});
  EXPECT_FALSE(timer.Armed());
}

// With the real clock and event loop: the QTimer drives the ticks, and restarts that keep
// coming hold them off.
TEST(DeadlineReplyTimerLoop, TicksFromTheEventLoopAndRestartsHoldThemOff) {
  int ticks = 0;
  serial::DeadlineReplyTimer timer([&] { ++ticks; });
  timer.SetInterval(200ms);
  timer.Start();
  const auto start = Clock::now();
  // Restarted every 5 ms for 300 ms: no tick meanwhile.
  while (Clock::now() - start < 300ms) {
    QTest::qWait(5);
    timer.Stop();
    timer.Start();
  }
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 2000));
  timer.Stop();
  const int seen = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, seen);
}

}  // namespace
}  // namespace qv::test
