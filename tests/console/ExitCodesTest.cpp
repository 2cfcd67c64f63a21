// Each way a run ends has its exit code.
#include <gtest/gtest.h>

#include <utility>

#include "console/ExitCodes.h"

namespace qv::test {
namespace {

TEST(HeadlessRunTest, EachOutcomeHasItsExitCode) {
  const std::pair<RunOutcome, int> table[] = {
      {RunOutcome::Succeeded, 0},        {RunOutcome::NothingToUpgrade, 3},
      {RunOutcome::Identified, 0},
      {RunOutcome::WrongModel, 1},       {RunOutcome::FactoryUpgradeRequired, 1},
      {RunOutcome::ImageError, 1},       {RunOutcome::NoConnection, 1},
      {RunOutcome::InstrumentFailed, 1}, {RunOutcome::Cancelled, 1},
      {RunOutcome::SerialError, 1},
  };
  for (const auto& [outcome, code] : table) EXPECT_EQ(console::ExitCodeFor(outcome), code) << RunOutcomeName(outcome);
}

}  // namespace
}  // namespace qv::test
