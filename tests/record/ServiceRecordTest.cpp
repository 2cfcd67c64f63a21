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
  // Written in the order early, middle, newest, so the listing must reorder them. Moving early to
  // port 1 leaves FullRun as the only run on port 3.
  RunRecord early = FullRun();
  early.startedUtc = "2026-12-16T08:00:00Z";
  early.port = 1;
  RunRecord window = FullRun();
  window.startedUtc = "2026-12-17T11:00:00Z";
  window.frontEnd = "window";
  // Clearing window's optional fields checks that absent values come back absent rather than as
  // zeros or defaults.
  window.exitCode.reset();
  window.port.reset();
  window.softwareAfter.clear();
  window.chemistryAfter.reset();
  window.dataImage.reset();
  WriteRuns(path, {early, FullRun(), window});

  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), 3u);
  // History lists the newest start first: window starts latest and early earliest, whatever the
  // order they were written in.
  ExpectSameRun(runs[0], window);
  ExpectSameRun(runs[1], FullRun());
  ExpectSameRun(runs[2], early);

  // A start bound with no port drops only early, so FullRun comes second, after window.
  const std::vector<RunRecord> sinceToday = Read({"2026-12-17T00:00:00Z", std::nullopt});
  ASSERT_EQ(sinceToday.size(), 2u);
  EXPECT_EQ(sinceToday[1].startedUtc, FullRun().startedUtc);
  // An empty start with port 3 keeps only FullRun: early is on port 1 and window has no port.
  const std::vector<RunRecord> onPort3 = Read({"", 3});
  ASSERT_EQ(onPort3.size(), 1u);
  EXPECT_EQ(onPort3[0].startedUtc, FullRun().startedUtc);
}

TEST_F(ServiceRecordTest, ARunThatNeverEndsIsLeftRunning) {
  {
    // Only Begin is called before the record closes at the end of the block, so no Update ever
    // finishes the row.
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
  // Opening for input as well as output keeps the file's contents; output alone would truncate the
  // file before the write.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs statements on the database at path through a connection of its own.
void ForeignDatabase(const std::string& path, const std::vector<const char*>& statements) {
  {
    // The connection name is reused by other helpers, so it must be removed before it is added
    // again. The inner block destroys db and query first, so that removeDatabase finds no live
    // handle to the connection.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    for (const char* sql : statements) ASSERT_TRUE(query.exec(sql)) << sql;
  }
  QSqlDatabase::removeDatabase("foreign");
}

class ForeignFileTest : public ServiceRecordTest, public ::testing::WithParamInterface<ForeignCase> {};

// Each case makes a file that the utility did not lay out, or one it did that was changed
// afterwards. It also gives the prefix that Open's reason must start with.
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
       // The replacement is 16 bytes, the length of the header string at the start of every SQLite
       // file, so only that header is spoiled.
       Overwrite(path, 0, "QV5713 damaged!!");
     },
     "is not a service record of this utility, or is damaged"},
    // Only a record laid out by the utility itself is ever adopted: a file that is there
    // already, empty or an empty database, is somebody's.
    {"EmptyFile", [](const std::string& path) { std::ofstream(path).flush(); },
     "is not a service record of this utility"},
    {"EmptyDatabase",
     [](const std::string& path) { ForeignDatabase(path, {"PRAGMA user_version = 0"}); },
     "is not a service record of this utility"},
    // A record of ours with something of somebody else's inside: a trigger would run on
    // every row the utility writes.
    {"RecordWithATrigger",
     [](const std::string& path) {
       WriteRuns(path, {FullRun()});
       // The runs table itself is unchanged and only the schema around it grows, so the refusal
       // cannot rest on the runs table alone.
       ForeignDatabase(path, {"CREATE TABLE copies (outcome TEXT)",
                              "CREATE TRIGGER copy AFTER INSERT ON runs BEGIN "
                              "INSERT INTO copies VALUES (new.outcome); END"});
     },
     "is not a service record of this utility"},
    {"RecordWithAView",
     [](const std::string& path) {
       WriteRuns(path, {FullRun()});
       ForeignDatabase(path, {"CREATE VIEW recent AS SELECT * FROM runs"});
     },
     "is not a service record of this utility"},
    {"DamagedPages",
     [](const std::string& path) {
       // Two hundred runs spread the table past the first page. With SQLite's default 4096-byte
       // pages, the overwrite starts 100 bytes into the second page and covers the rest of it and
       // most of the third.
       WriteRuns(path, std::vector<RunRecord>(200, FullRun()));
       // Past the first page (the header and the schema): the table's pages.
       Overwrite(path, 4096 + 100, std::string(8000, '\x5a'));
     },
     "is damaged"},
};

TEST_P(ForeignFileTest, IsRefusedAndLeftAsItIs) {
  const ForeignCase& c = GetParam();
  c.make(path);
  // ASSERTs inside make return only from the lambda, so a failed setup is caught here, before the
  // file is snapshotted.
  ASSERT_FALSE(HasFatalFailure());
  const std::string before = ReadFile(path);
  {
    // The record lives only in this block, so it is closed before the file is compared with its
    // snapshot.
    ServiceRecord record;
    const std::string why = record.Open(path, ServiceRecord::Access::Write);
    // rfind from position 0 matches only at the start, so the reason may continue past the
    // expected words.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    EXPECT_FALSE(record.IsOpen());
    EXPECT_FALSE(record.Begin(FullRun()));
  }
  EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
  // A refused file must also leave no write-ahead log beside it.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(Record, ForeignFileTest, ::testing::ValuesIn(kForeignCases),
                         [](const auto& p) { return std::string(p.param.name); });


// ---- Layouts ------------------------------------------------------------------------------

// The runs table as the first layout laid it out (utility 2.24), with one run in it.
void WriteFirstLayoutRecord(const std::string& path) {
  ForeignDatabase(
      path,
      {"CREATE TABLE runs (id INTEGER PRIMARY KEY, started_utc TEXT NOT NULL, ended_utc TEXT,"
       " utility_version TEXT NOT NULL, host TEXT, user TEXT, front_end TEXT NOT NULL,"
       " kind TEXT NOT NULL, port INTEGER, device TEXT, usb_serial_number TEXT,"
       " identification TEXT, in_loader INTEGER NOT NULL DEFAULT 0, software_before TEXT,"
       " chemistry_before INTEGER, software_after TEXT, chemistry_after INTEGER,"
       " application_image TEXT, application_size INTEGER, application_sha256 TEXT,"
       " data_image TEXT, data_size INTEGER, data_sha256 TEXT, areas_due TEXT, areas_done TEXT,"
       " outcome TEXT NOT NULL, exit_code INTEGER, bytes_sent INTEGER NOT NULL DEFAULT 0,"
       " records_sent INTEGER NOT NULL DEFAULT 0, duration_s REAL NOT NULL DEFAULT 0)",
       "CREATE INDEX runs_started ON runs (started_utc)",
       "INSERT INTO runs (started_utc, utility_version, front_end, kind, port, identification,"
       " software_before, chemistry_before, outcome, exit_code, bytes_sent, records_sent)"
       " VALUES ('2026-12-01T08:00:00Z', '2.24', 'console', 'upgrade', 2, 'QV/5713 2.10', '2.10',"
       " 36, 'Succeeded', 0, 233475, 6144)",
       "INSERT INTO runs (started_utc, utility_version, front_end, kind, outcome)"
       " VALUES ('2026-12-02T08:00:00Z', '2.24', 'window', 'identify', 'running')",
       "PRAGMA application_id = 1364604215", "PRAGMA user_version = 1"});
}

TEST_F(ServiceRecordTest, ARecordOfTheFirstLayoutIsReadAndBroughtUpKeepingEveryRow) {
  WriteFirstLayoutRecord(path);
  ASSERT_FALSE(HasFatalFailure());
  // Reading first shows that a reader accepts layout 1 as it stands, before any writer has
  // upgraded it.
  const std::vector<RunRecord> before = Read();
  ASSERT_EQ(before.size(), 2u) << "read as it is, before any writer brought it up";
  {
    ServiceRecord record;
    ASSERT_EQ(record.Open(path, ServiceRecord::Access::Write), "");
    // Opening for writing brings the record up to layout 2 before the new run is written.
    EXPECT_EQ(record.Layout(), 2);
    RunRecord run = FullRun();
    run.uuid = "b6a3c2f0-0000-4000-8000-000000000001";
    run.leftInLoader = true;
    ASSERT_TRUE(record.Write(run)) << record.LastError();
  }
  const std::vector<RunRecord> after = Read();
  ASSERT_EQ(after.size(), 3u);
  // after[0] is the new run, because FullRun starts later than both old rows.
  EXPECT_EQ(after[0].uuid, "b6a3c2f0-0000-4000-8000-000000000001");
  EXPECT_EQ(after[0].leftInLoader, true);
  // The old rows, as they were, each with a name of its own and nothing said of the loader.
  EXPECT_EQ(after[1].kind, "identify");
  EXPECT_EQ(after[1].outcome, "running");
  EXPECT_EQ(after[2].identification, "QV/5713 2.10");
  EXPECT_EQ(after[2].chemistryBefore, 36);
  EXPECT_EQ(after[2].bytesSent, 233475);
  EXPECT_EQ(after[2].recordsSent, 6144);
  EXPECT_FALSE(after[2].leftInLoader);
  // 36 characters is the hyphenated text form of a UUID; the upgrade must give each old row a
  // different one.
  EXPECT_EQ(after[1].uuid.size(), 36u);
  EXPECT_EQ(after[2].uuid.size(), 36u);
  EXPECT_NE(after[1].uuid, after[2].uuid);
}

TEST_F(ServiceRecordTest, ARecordOfANewerLayoutIsReadButNeverWritten) {
  WriteRuns(path, {FullRun()});
  // This helper writes through its own connection, adding a column and layout 9 that no writer of
  // this utility would set.
  ForeignDatabase(path, {"ALTER TABLE runs ADD COLUMN site TEXT", "PRAGMA user_version = 9"});
  ASSERT_FALSE(HasFatalFailure());
  const std::string before = ReadFile(path);
  {
    ServiceRecord record;
    const std::string why = record.Open(path, ServiceRecord::Access::Write);
    EXPECT_EQ(why.rfind("is a service record of a newer version of this utility (layout 9)", 0), 0u) << why;
    EXPECT_FALSE(record.Write(FullRun()));
  }
  // The newer layout is refused without touching the file, yet a reader still lists the run the
  // file holds.
  EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), 1u);
  ExpectSameRun(runs[0], FullRun());
}

TEST_F(ServiceRecordTest, ARunIsOneRowWrittenOverByItsUuidAndItsReplyKeptByteForByte) {
  RunRecord run = FullRun();
  run.uuid = "0f1e2d3c-0000-4000-8000-00000000000a";
  // The explicit length 17 keeps the embedded NUL and the bytes after it, which a plain C-string
  // constructor would cut off.
  run.identification = std::string("QV/5713\0 \xFF\xFE 2.10", 17);
  run.outcome = kOutcomeRunning;
  {
    ServiceRecord record;
    ASSERT_EQ(record.Open(path, ServiceRecord::Access::Write), "");
    // Both writes carry the same uuid, so the second replaces the first row instead of adding one:
    // one row, with the later outcome.
    ASSERT_TRUE(record.Write(run)) << record.LastError();
    run.outcome = "Succeeded";
    ASSERT_TRUE(record.Write(run)) << record.LastError();
  }
  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), 1u);
  ExpectSameRun(runs[0], run);
}

TEST_F(ServiceRecordTest, ANameThatIsNotUtf8IsRefusedAndNoOtherFileIsMade) {
  // The 0xFF byte never occurs in valid UTF-8, so this name must be refused.
  const std::string name = folder / "rec\xff.sqlite";
  ServiceRecord record;
  EXPECT_EQ(record.Open(name, ServiceRecord::Access::Write), "cannot be used: its name is not valid UTF-8");
  // An empty folder shows that no file was made under another spelling of the name, and no -wal or
  // -shm either.
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
}  // namespace qv::record
