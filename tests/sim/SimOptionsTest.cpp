/*
 * Checks the simulator's argument parser three ways: with no arguments it must give the settings
 * of the instrument in the field, every option must land in its own field of the settings, and
 * each bad argument must yield an error that names the option. All three go through ParseArguments
 * alone and read ParsedArguments, where an empty error means the settings are usable.
 */
#include "SimOptions.h"

#include <gtest/gtest.h>

namespace qv::sim {
namespace {

using namespace std::chrono_literals;

TEST(SimOptions, DefaultsAreThoseOfTheInstrumentInTheField) {
  const ParsedArguments parsed = ParseArguments({});
  ASSERT_EQ(parsed.error, "");
  const InstrumentOptions& o = parsed.settings.instrument;
  EXPECT_EQ(o.id, "QV/5713 2.10");
  EXPECT_EQ(o.chemistry, 36);
  EXPECT_EQ(o.newId, "QV/5713 2.24");
  EXPECT_EQ(o.newChemistry, 37);
  EXPECT_EQ(o.eraseSteps, 10);
  EXPECT_EQ(o.tick, 20ms);
  EXPECT_EQ(o.verify, 200ms);
  // No switch is on by default.
  EXPECT_FALSE(o.startInLoader || o.pace || o.fifo || o.split || o.echo || o.doubleOk || o.noVerify ||
               o.keepOldVersion);
  EXPECT_EQ(o.restart, 0ms);
  EXPECT_FALSE(parsed.settings.once || parsed.settings.log);
}

TEST(SimOptions, EveryOptionReachesItsSetting) {
  // Each option is given a value that differs from its default, so that a setting left at its
  // default shows up as a failure.
  const ParsedArguments parsed = ParseArguments(
      {"--id", "QV/5713 1.05", "--chemistry", "12", "--new-id", "X", "--new-chemistry", "40",
       "--loader", "--erase-steps", "127", "--tick-ms", "5", "--verify-ms", "15000", "--fifo",
       "--abandon-ms", "900", "--refuse", "AE", "--refuse", "DP", "--silent-after-frames", "1",
       "--close-after-frames", "2", "--restart-after-frames", "3", "--flood-after-frames", "4",
       "--deaf-after-frames", "5", "--deaf-ack-ms", "3", "--ack-delay-ms", "1200", "--split",
       "--echo", "--double-ok", "--no-verify", "--once", "--log", "--link", "/tmp/l", "--out",
       "/tmp/o", "--stats", "/tmp/s", "--restart-ms", "1500", "--keep-old-version"});
  ASSERT_EQ(parsed.error, "");
  const SimSettings& s = parsed.settings;
  const InstrumentOptions& o = s.instrument;
  EXPECT_EQ(o.id, "QV/5713 1.05");
  EXPECT_EQ(o.chemistry, 12);
  EXPECT_EQ(o.newId, "X");
  EXPECT_EQ(o.newChemistry, 40);
  EXPECT_EQ(o.eraseSteps, 127);
  EXPECT_EQ(o.tick, 5ms);
  EXPECT_EQ(o.verify, 15000ms);
  EXPECT_EQ(o.frameAbandon, 900ms);
  // --refuse may be repeated, and each value joins one set.
  EXPECT_EQ(o.refused, (std::set<std::string>{"AE", "DP"}));
  EXPECT_EQ(o.silentAfterFrames, 1);
  EXPECT_EQ(o.closeAfterFrames, 2);
  EXPECT_EQ(o.restartAfterFrames, 3);
  EXPECT_EQ(o.floodAfterFrames, 4);
  EXPECT_EQ(o.deafAfterFrames, 5);
  EXPECT_EQ(o.deafAckEvery, 3ms);
  EXPECT_EQ(o.ackDelay, 1200ms);
  EXPECT_EQ(o.restart, 1500ms);
  EXPECT_TRUE(o.keepOldVersion);
  // --fifo is --pace with whole replies.
  EXPECT_TRUE(o.startInLoader && o.pace && o.fifo && o.split && o.echo && o.doubleOk && o.noVerify);
  EXPECT_TRUE(s.once && s.log);
  EXPECT_EQ(s.link, "/tmp/l");
  EXPECT_EQ(s.outDir, "/tmp/o");
  EXPECT_EQ(s.statsFile, "/tmp/s");
}

TEST(SimOptions, BadArgumentsAreRefusedWithTheOptionNamed) {
  // Each case is refused although a nearby value is accepted above: 128 erase steps against 127, a
  // deaf-ack of 0 against 3, the three-letter IID against the two-letter codes; the others are a
  // negative value, trailing text, a missing value and an unknown option.
  const std::vector<std::vector<std::string_view>> cases = {
      {"--erase-steps", "128"}, {"--tick-ms", "-1"},       {"--chemistry", "3x"},
      {"--refuse", "IID"},      {"--silent-after-frames"}, {"--bogus", "1"},
      {"--deaf-ack-ms", "0"},
  };
  for (const auto& args : cases) {
    const ParsedArguments parsed = ParseArguments(args);
    // args[0] is the option itself, so the error must contain its name, such as "--bogus".
    EXPECT_NE(parsed.error.find(args[0]), std::string::npos) << args[0] << ": " << parsed.error;
  }
}

}  // namespace
}  // namespace qv::sim
