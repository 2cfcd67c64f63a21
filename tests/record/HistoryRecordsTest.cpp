// --history over the default record and the user's own: the runs of both, newest first; a
// record that is not there holds none; one that cannot be read is an error, and the runs of
// the other are listed even so.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Files.h"
#include "RunFixtures.h"
#include "ScratchFolder.h"
#include "console/HistoryListing.h"

namespace qv::console {
namespace {

using record::RunRecord;

// What a record holds: nothing (no file), a file that is no record, or runs started then.
struct Holding {
  bool exists = true;
  bool damaged = false;
  std::vector<std::string> starts;
};
const Holding kMissing{false, false, {}};
const Holding kDamaged{true, true, {}};

struct RecordsCase {
  const char* name;
  Holding shared;
  Holding user;
  std::vector<std::string> listed;  // started_utc of the runs listed, in order
  int exitCode;
  const char* error;  // "shared", "user" or nullptr: whose record the error names
};
void PrintTo(const RecordsCase& c, std::ostream* out) { *out << c.name; }

void Make(const std::string& path, const Holding& holding) {
  if (!holding.exists) return;
  if (holding.damaged) {
    test::WriteFile(path, std::string(4096, 'q'));
    return;
  }
  std::vector<RunRecord> runs;
  for (const std::string& start : holding.starts) {
    runs.push_back(record::FullRun());
    runs.back().startedUtc = start;
  }
  record::WriteRuns(path, runs);
}

class HistoryRecordsTest : public ::testing::TestWithParam<RecordsCase> {};

TEST_P(HistoryRecordsTest, ListsTheRunsOfBoth) {
  const RecordsCase& c = GetParam();
  test::ScratchFolder folder{"history"};
  const std::string shared = folder / "shared.sqlite";
  const std::string user = folder / "user.sqlite";
  Make(shared, c.shared);
  Make(user, c.user);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(PrintHistory({shared, user}, {}, HistoryFormat::Json, CsvOutput::File, out, err), c.exitCode);

  std::vector<std::string> listed;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (object["event"].toString() == "record") listed.push_back(object["started_utc"].toString().toStdString());
  }
  EXPECT_EQ(listed, c.listed);
  if (c.error) {
    const std::string named = std::string(c.error) == "shared" ? shared : user;
    EXPECT_EQ(err.str().rfind("error: the service record " + named + " ", 0), 0u) << err.str();
  } else {
    EXPECT_EQ(err.str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Record, HistoryRecordsTest,
    ::testing::Values(
        RecordsCase{"BothMergedNewestFirst",
                    {true, false, {"2026-12-17T09:40:00Z", "2026-12-17T08:00:00Z"}},
                    {true, false, {"2026-12-17T09:00:00Z"}},
                    {"2026-12-17T09:40:00Z", "2026-12-17T09:00:00Z", "2026-12-17T08:00:00Z"},
                    0,
                    nullptr},
        RecordsCase{"NoUsersRecord", {true, false, {"2026-12-17T08:00:00Z"}}, kMissing,
                    {"2026-12-17T08:00:00Z"}, 0, nullptr},
        RecordsCase{"OnlyTheUsersRecord", kMissing, {true, false, {"2026-12-17T09:00:00Z"}},
                    {"2026-12-17T09:00:00Z"}, 0, nullptr},
        RecordsCase{"ADamagedUsersRecordLeavesTheOthersRuns", {true, false, {"2026-12-17T08:00:00Z"}},
                    kDamaged, {"2026-12-17T08:00:00Z"}, 1, "user"},
        RecordsCase{"Neither", kMissing, kMissing, {}, 1, "shared"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qv::console
