// The time left for a whole run: known only once every step to come can be timed from what
// the run has shown so far.
#include <gtest/gtest.h>

#include "window/RunTimeEstimate.h"

namespace qv::test {
namespace {

using window::RunTimeEstimate;
using Clock = RunTimeEstimate::Clock;
using namespace std::chrono_literals;

// Every time point is an offset from one fixed start, so the expected estimates are exact
// differences in seconds.
class RunTimeEstimateTest : public ::testing::Test {
 protected:
  // The fractional seconds, such as 15.5, are cast down to the clock's own tick.
  Clock::time_point At(double seconds) const {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  RunTimeEstimate estimate;
  const Clock::time_point start = Clock::now();
};

TEST_F(RunTimeEstimateTest, NothingIsKnownBeforeThePlanOrWhileAStepToComeCannotBeTimed) {
  EXPECT_EQ(estimate.SecondsLeft(At(0)), std::nullopt);
  estimate.EnterStep(Step::CheckingChemistrySet, At(0));
  EXPECT_EQ(estimate.SecondsLeft(At(1)), std::nullopt);

  // The first argument is false in the loader test below, where no switch is waited for. The two
  // sizes are the byte counts of the application and data images.
  estimate.Plan(true, DueAreas{true, true}, 100000, 50000);
  estimate.EnterStep(Step::SwitchingToProgramMode, At(0));
  EXPECT_EQ(estimate.SecondsLeft(At(1)), std::nullopt) << "the erase to come has never been seen";
  estimate.EnterStep(Step::ErasingApplication, At(3));
  estimate.Progress(5, 10);
  // Half the erase is timed, but the transfers to come still have no rate.
  EXPECT_EQ(estimate.SecondsLeft(At(5)), std::nullopt) << "no transfer has moved yet";
}

// 10 s of erase, the application at 10000 bytes a second: 10 s for it, 10 s for the data
// area's erase, 5 s for its image.
TEST_F(RunTimeEstimateTest, AWholeRunIsTimedByItsFirstEraseAndItsFirstTransfer) {
  // Trace: the erase runs from 3 s to 13 s, which is 10 s. At 15.5 s a quarter of 100000 bytes has
  // gone in 2.5 s, which is 10000 B/s. That leaves 7.5 s of application, plus 10 s for the data
  // erase, plus 5 s for 50000 bytes.
  estimate.Plan(true, DueAreas{true, true}, 100000, 50000);
  estimate.EnterStep(Step::SwitchingToProgramMode, At(0));
  estimate.EnterStep(Step::ErasingApplication, At(3));
  estimate.Progress(10, 10);
  estimate.EnterStep(Step::ProgrammingApplication, At(13));
  estimate.Progress(0, 100);
  estimate.Progress(25, 100);
  ASSERT_TRUE(estimate.SecondsLeft(At(15.5)));
  EXPECT_NEAR(*estimate.SecondsLeft(At(15.5)), 7.5 + 10 + 5, 1e-6);

  estimate.EnterStep(Step::VerifyingApplication, At(23));
  estimate.EnterStep(Step::ErasingData, At(24));
  // At 28 s, half the data erase has taken 4 s, so 4 s remain, plus the 5 s data image.
  estimate.Progress(0, 20);
  estimate.Progress(10, 20);
  EXPECT_NEAR(*estimate.SecondsLeft(At(28)), 4 + 5, 1e-6) << "its own progress times the erase in progress";
  estimate.EnterStep(Step::ProgrammingData, At(32));
  EXPECT_NEAR(*estimate.SecondsLeft(At(32)), 5, 1e-6) << "at the rate of the transfer before it";
  estimate.EnterStep(Step::Resetting, At(37));
  EXPECT_NEAR(*estimate.SecondsLeft(At(37)), 0, 1e-6);
}

// Only the data area is due, with no application bytes and no switch.
TEST_F(RunTimeEstimateTest, AnInstrumentInItsLoaderHasNoSwitchToWaitFor) {
  estimate.Plan(false, DueAreas{false, true}, 0, 40000);
  estimate.EnterStep(Step::ErasingData, At(0));
  estimate.Progress(1, 2);
  // The erase is half done, yet no transfer has run to give the data image a rate.
  EXPECT_EQ(estimate.SecondsLeft(At(2)), std::nullopt);
  estimate.EnterStep(Step::ProgrammingData, At(4));
  estimate.Progress(50, 100);
  // Half of the image took 2 s (4 s to 6 s), so 2 s remain.
  EXPECT_NEAR(*estimate.SecondsLeft(At(6)), 2, 1e-6);
  // Clear drops the plan and all timings, so nothing is known again.
  estimate.Clear();
  EXPECT_EQ(estimate.SecondsLeft(At(6)), std::nullopt);
}

}  // namespace
}  // namespace qv::test
