// The service record's database: every field kept, the newest run first, a run that never
// ended left "running", foreign and damaged files refused and left byte for byte as they
// were.
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files.h"
#include "RunFixtures.h"
#include "record/ServiceRecord.h"

namespace qv::record {
namespace {

using test::ReadFile;

TEST_F(ServiceRecordTest, KeepsEveryFieldAndListsTheNewestRunFirst) {
  RunRecord early = FullRun();
  early.startedUtc = "2026-12-16T08:00:00Z";
  early.port = 1;
  RunRecord window = FullRun();
  window.startedUtc = "2026-12-17T11:00:00Z";
  window.frontEnd = "window";
  window.exitCode.reset();
  window.port.reset();
  window.softwareAfter.clear();
  window.chemistryAfter.reset();
  window.dataImage.reset();
  WriteRuns(path, {early, FullRun(), window});

  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), 3u);
  ExpectSameRun(runs[0], window);
  ExpectSameRun(runs[1], FullRun());
  ExpectSameRun(runs[2], early);

  const std::vector<RunRecord> sinceToday = Read({"2026-12-17T00:00:00Z", std::nullopt});
  ASSERT_EQ(sinceToday.size(), 2u);
  EXPECT_EQ(sinceToday[1].startedUtc, FullRun().startedUtc);
  const std::vector<RunRecord> onPort3 = Read({"", 3});
  ASSERT_EQ(onPort3.size(), 1u);
  EXPECT_EQ(onPort3[0].startedUtc, FullRun().startedUtc);
}

TEST_F(ServiceRecordTest, ARunThatNeverEndsIsLeftRunning) {
  {
    ServiceRecord record;
    ASSERT_EQ(record.Open(path, ServiceRecord::Access::Write), "");
    RunRecord run = FullRun();
    run.endedUtc.clear();
    run.outcome = kOutcomeRunning;
    ASSERT_TRUE(record.Begin(run));
  }
  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].outcome, "running");
  EXPECT_EQ(runs[0].endedUtc, "");
}

// ---- Files that are not ours -----------------------------------------------------------

struct ForeignCase {
  const char* name;
  // Makes the file at path.
  void (*make)(const std::string& path);
  const char* why;  // what Open says, at the start
};
void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }

void Overwrite(const std::string& path, std::streamoff at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ForeignFileTest : public ServiceRecordTest, public ::testing::WithParamInterface<ForeignCase> {};

const ForeignCase kForeignCases[] = {
    {"TextFile",
     [](const std::string& path) {
       std::ofstream(path) << "started,port\n2026-12-01,3\n" << std::string(2000, 'x');
     },
     "is not a service record of this utility, or is damaged"},
    {"AnotherProgramsDatabase",
     [](const std::string& path) {
       {
         QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
         db.setDatabaseName(QString::fromStdString(path));
         ASSERT_TRUE(db.open());
         QSqlQuery query(db);
         ASSERT_TRUE(query.exec("CREATE TABLE samples (id INTEGER, result REAL)"));
         ASSERT_TRUE(query.exec("INSERT INTO samples VALUES (1, 0.5)"));
       }
       QSqlDatabase::removeDatabase("foreign");
     },
     "is not a service record of this utility"},
    {"DamagedHeader",
     [](const std::string& path) {
       WriteRuns(path, {FullRun(), FullRun()});
       Overwrite(path, 0, "QV5713 damaged!!");
     },
     "is not a service record of this utility, or is damaged"},
    {"DamagedPages",
     [](const std::string& path) {
       WriteRuns(path, std::vector<RunRecord>(200, FullRun()));
       // Past the first page (the header and the schema): the table's pages.
       Overwrite(path, 4096 + 100, std::string(8000, '\x5a'));
     },
     "is damaged"},
};

TEST_P(ForeignFileTest, IsRefusedAndLeftAsItIs) {
  const ForeignCase& c = GetParam();
  c.make(path);
  ASSERT_FALSE(HasFatalFailure());
  const std::string before = ReadFile(path);
  {
    ServiceRecord record;
    const std::string why = record.Open(path, ServiceRecord::Access::Write);
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    EXPECT_FALSE(record.IsOpen());
    EXPECT_FALSE(record.Begin(FullRun()));
  }
  EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(Record, ForeignFileTest, ::testing::ValuesIn(kForeignCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qv::record
