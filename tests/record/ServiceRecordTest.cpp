// The service record's database: every field kept, the newest run first, a run that never
// ended left "running", foreign and damaged files refused and left byte for byte as they
// were, a record the user may not write refused, and eight writers at once.
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "ScratchFolder.h"
#include "record/ServiceRecord.h"

namespace qv::record {
namespace {

using namespace std::chrono_literals;
using test::ReadFile;
using test::ScratchFolder;

RunRecord FullRun() {
  RunRecord run;
  run.startedUtc = "2026-12-17T09:31:04Z";
  run.endedUtc = "2026-12-17T09:31:40Z";
  run.utilityVersion = "2.24";
  run.host = "bench-3";
  run.user = "technician";
  run.frontEnd = "console";
  run.kind = "upgrade";
  run.port = 3;
  run.device = "/dev/ttyUSB2";
  run.usbSerialNumber = "A50285BI";
  run.identification = "QV/5713 2.10";
  run.softwareBefore = "2.10";
  run.chemistryBefore = 36;
  run.softwareAfter = "2.24";
  run.chemistryAfter = 37;
  run.applicationImage = RecordedImage{"/srv/images/Application.hex", 155649, std::string(64, 'a')};
  run.dataImage = RecordedImage{"/srv/images/Programs.hex", 77826, std::string(64, 'b')};
  run.areasDue = "application,data";
  run.areasDone = "application,data";
  run.outcome = "Succeeded";
  run.exitCode = 0;
  run.bytesSent = 233475;
  run.recordsSent = 6144;
  run.durationS = 34.25;
  return run;
}

void ExpectSameRun(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.startedUtc, b.startedUtc);
  EXPECT_EQ(a.endedUtc, b.endedUtc);
  EXPECT_EQ(a.utilityVersion, b.utilityVersion);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.frontEnd, b.frontEnd);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.usbSerialNumber, b.usbSerialNumber);
  EXPECT_EQ(a.identification, b.identification);
  EXPECT_EQ(a.inLoader, b.inLoader);
  EXPECT_EQ(a.softwareBefore, b.softwareBefore);
  EXPECT_EQ(a.chemistryBefore, b.chemistryBefore);
  EXPECT_EQ(a.softwareAfter, b.softwareAfter);
  EXPECT_EQ(a.chemistryAfter, b.chemistryAfter);
  ASSERT_EQ(a.applicationImage.has_value(), b.applicationImage.has_value());
  if (a.applicationImage) {
    EXPECT_EQ(a.applicationImage->path, b.applicationImage->path);
    EXPECT_EQ(a.applicationImage->size, b.applicationImage->size);
    EXPECT_EQ(a.applicationImage->sha256, b.applicationImage->sha256);
  }
  ASSERT_EQ(a.dataImage.has_value(), b.dataImage.has_value());
  EXPECT_EQ(a.areasDue, b.areasDue);
  EXPECT_EQ(a.areasDone, b.areasDone);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.exitCode, b.exitCode);
  EXPECT_EQ(a.bytesSent, b.bytesSent);
  EXPECT_EQ(a.recordsSent, b.recordsSent);
  EXPECT_DOUBLE_EQ(a.durationS, b.durationS);
}

// A record at path holding runs, closed again.
void WriteRuns(const std::string& path, const std::vector<RunRecord>& runs) {
  ServiceRecord record;
  ASSERT_EQ(record.Open(path, ServiceRecord::Access::Write), "");
  for (RunRecord run : runs) {
    const std::optional<std::int64_t> id = record.Begin(run);
    ASSERT_TRUE(id) << record.LastError();
    run.id = *id;
    ASSERT_TRUE(record.Update(run)) << record.LastError();
  }
}

class ServiceRecordTest : public ::testing::Test {
 protected:

  std::vector<RunRecord> Read(const HistoryFilter& filter = {}) {
    ServiceRecord record;
    EXPECT_EQ(record.Open(path, ServiceRecord::Access::Read), "");
    const auto runs = record.History(filter);
    EXPECT_TRUE(runs) << record.LastError();
    return runs.value_or(std::vector<RunRecord>{});
  }

  ScratchFolder folder{"record"};
  std::string path = folder / "record.sqlite";
};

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

// A record the user may only read: it is not written, and Open says so. As root every file
// can be written, so the check runs in a child that has given root up.
TEST_F(ServiceRecordTest, ARecordTheUserMayNotWriteIsRefused) {
  WriteRuns(path, {FullRun()});
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  const std::string before = ReadFile(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    ServiceRecord record;
    const std::string why = record.Open(path, ServiceRecord::Access::Write);
    const bool refused = why.rfind("cannot be", 0) == 0 && !record.IsOpen();
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(folder.Path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the record was opened for writing; 3: no other user";
  EXPECT_TRUE(ReadFile(path) == before);
}

TEST_F(ServiceRecordTest, EightWritersAtOnceLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kRunsEach = 40;
  std::vector<std::unique_ptr<test::ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<test::ChildProcess>(
        QV_RECORD_WRITER,
        std::vector<std::string>{path, std::to_string(kRunsEach), "writer" + std::to_string(w)}));
    ASSERT_EQ(writers.back()->StartError(), "");
  }
  for (auto& writer : writers) {
    EXPECT_EQ(writer->Wait(test::Clock::now() + 60s), test::Exited(0)) << writer->Stderr();
  }
  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kWriters * kRunsEach));
  std::map<std::string, int> perWriter;
  for (const RunRecord& run : runs) {
    EXPECT_EQ(run.outcome, "Succeeded");
    ++perWriter[run.host];
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(perWriter["writer" + std::to_string(w)], kRunsEach);
}

}  // namespace
}  // namespace qv::record
