// What a run counts as sent: a frame once the port's driver has taken its last byte, never
// one the port refused part of.
#include <gtest/gtest.h>

#include <vector>

#include "upgrade/SentLedger.h"

namespace qv {
namespace {

struct Entry {
  Area area;
  std::size_t bytes;
  bool record;
  std::uint64_t before;
  std::uint64_t after;
  std::uint64_t acceptedThen;
};

struct LedgerCase {
  const char* name;
  std::vector<Entry> entries;
  std::uint64_t accepted;  // the driver's count when the ledger is settled
  AreaSent application;
  AreaSent data;
};
void PrintTo(const LedgerCase& c, std::ostream* out) { *out << c.name; }

class SentLedgerTest : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(SentLedgerTest, CountsWhatTheDriverTookWhole) {
  const LedgerCase& c = GetParam();
  SentLedger ledger;
  for (const Entry& e : c.entries) ledger.Add(e.area, e.bytes, e.record, e.before, e.after, e.acceptedThen);
  const std::array<AreaSent, 2> settled = ledger.Settled(c.accepted);
  EXPECT_EQ(settled[0].bytes, c.application.bytes);
  EXPECT_EQ(settled[0].records, c.application.records);
  EXPECT_EQ(settled[1].bytes, c.data.bytes);
  EXPECT_EQ(settled[1].records, c.data.records);
}

constexpr Area kApp = Area::Application;
constexpr Area kData = Area::Data;

INSTANTIATE_TEST_SUITE_P(
    Ledgers, SentLedgerTest,
    ::testing::Values(
        // A command (4 bytes) before each frame: the frames lie at 4..14 and 18..28.
        LedgerCase{"AllTaken", {{kApp, 10, true, 4, 14, 4}, {kApp, 10, true, 18, 28, 18}}, 28, {20, 2}, {}},
        LedgerCase{"LastFrameStillQueued", {{kApp, 10, true, 4, 14, 4}, {kApp, 10, true, 18, 28, 18}}, 27,
                   {10, 1}, {}},
        LedgerCase{"TakenBeforeTheNextWasAdded",
                   {{kApp, 10, true, 0, 10, 0}, {kApp, 1, false, 10, 11, 10}, {kData, 10, true, 15, 25, 11}},
                   25, {11, 1}, {10, 1}},
        // A stop between two of a frame's bytes: the port refused the rest, and the frame
        // never counts, however far the driver's count goes.
        LedgerCase{"PartlyRefused", {{kData, 10, true, 0, 6, 0}, {kData, 10, true, 6, 16, 6}}, 100, {}, {10, 1}},
        LedgerCase{"NothingTaken", {{kData, 10, true, 0, 10, 0}}, 0, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SentLedger, ClearForgetsTheLastRun) {
  SentLedger ledger;
  ledger.Add(Area::Application, 10, true, 0, 10, 10);
  ledger.Clear();
  EXPECT_EQ(ledger.Settled(10)[0].bytes, 0);
}

}  // namespace
}  // namespace qv
