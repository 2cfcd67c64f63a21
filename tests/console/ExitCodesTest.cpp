// Each way a run or a mode ends has its name, its exit code and its words, in one table.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "console/ConsoleOutcome.h"

namespace qv::test {
namespace {

TEST(HeadlessRunTest, EachOutcomeHasItsExitCode) {
  // Only Succeeded and Identified exit 0 and NothingToUpgrade exits 3; every other engine outcome
  // exits 1.
  const std::tuple<RunOutcome, int, const char*> table[] = {
      {RunOutcome::Succeeded, 0, "upgraded"},
      {RunOutcome::NothingToUpgrade, 3, "current"},
      {RunOutcome::Identified, 0, "identified"},
      {RunOutcome::WrongModel, 1, "wrong model"},
      {RunOutcome::FactoryUpgradeRequired, 1, "factory upgrade required"},
      {RunOutcome::ImageError, 1, "image error"},
      {RunOutcome::NoConnection, 1, "no connection"},
      {RunOutcome::InstrumentFailed, 1, "instrument failed"},
      {RunOutcome::Cancelled, 1, "cancelled"},
      {RunOutcome::SerialError, 1, "serial port failed"},
  };
  for (const auto& [outcome, code, words] : table) {
    // Each engine outcome is mapped to the console's own before its code, name and words are read.
    const console::ConsoleOutcome own = console::OutcomeOf(outcome);
    EXPECT_EQ(console::OutcomeExitCode(own), code) << RunOutcomeName(outcome);
    // The console reuses the engine's name for each outcome it maps, so JSON results and engine
    // logs agree.
    EXPECT_EQ(console::OutcomeName(own), RunOutcomeName(outcome)) << "the engine's names are the result's";
    EXPECT_EQ(console::OutcomeWords(own), words) << RunOutcomeName(outcome);
  }
}

// The front end's own outcomes; each name leads back to its outcome.
TEST(HeadlessRunTest, TheFrontEndsOutcomesHaveTheirNamesAndExitCodes) {
  // Exit 4 is kept for a run not confirmed; having no instrument, no port or bad arguments exits
  // 2; listings and good images exit 0.
  const std::tuple<console::ConsoleOutcome, const char*, int> table[] = {
      {console::ConsoleOutcome::NotConfirmed, "NotConfirmed", 4},
      {console::ConsoleOutcome::NoInstrument, "NoInstrument", 2},
      {console::ConsoleOutcome::NoPort, "NoPort", 2},
      {console::ConsoleOutcome::BadArguments, "BadArguments", 2},
      {console::ConsoleOutcome::Failed, "Failed", 1},
      {console::ConsoleOutcome::ImagesGood, "ImagesGood", 0},
      {console::ConsoleOutcome::PortsListed, "PortsListed", 0},
      {console::ConsoleOutcome::HistoryListed, "HistoryListed", 0},
      {console::ConsoleOutcome::RecordUnreadable, "RecordUnreadable", 1},
  };
  for (const auto& [outcome, name, code] : table) {
    EXPECT_EQ(console::OutcomeName(outcome), name);
    EXPECT_EQ(console::OutcomeExitCode(outcome), code) << name;
    // Looking a name up gives back the outcome it came from.
    EXPECT_EQ(console::OutcomeNamed(name), outcome) << name;
  }
  // A name off by one letter matches no outcome.
  EXPECT_EQ(console::OutcomeNamed("Succeded"), std::nullopt);
}

}  // namespace
}  // namespace qv::test
