// The service record where POSIX decides: a record the user may not write, and eight
// writer processes at once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "OtherUser.h"
#include "Files.h"
#include "RunFixtures.h"

namespace qv::record {
namespace {

using namespace std::chrono_literals;
using test::ReadFile;

// A record the user may only read: it is not written, and Open says so. As root every file
// can be written, so the check runs in a child that has given root up.
TEST_F(ServiceRecordTest, ARecordTheUserMayNotWriteIsRefused) {
  WriteRuns(path, {FullRun()});
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
  const std::string before = ReadFile(path);
  const int refused = test::ExitCodeAsNobody([this] {
    ServiceRecord record;
    const std::string why = record.Open(path, ServiceRecord::Access::Write);
    return why.rfind("cannot be", 0) == 0 && !record.IsOpen() ? 0 : 1;
  });
  chmod(folder.Path().c_str(), 0755);
  EXPECT_EQ(refused, 0) << "1: the record was opened for writing; 126: no other user";
  EXPECT_TRUE(ReadFile(path) == before);
}

// --history by a user who may read the record but not write beside it: SQLite cannot make
// the index that readers of a WAL database share, and the record is read as it stands.
TEST_F(ServiceRecordTest, AUserWhoMayOnlyReadTheRecordListsItsRuns) {
  WriteRuns(path, {FullRun(), FullRun()});
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
  const std::string before = ReadFile(path);
  const int read = test::ExitCodeAsNobody([this] {
    ServiceRecord record;
    if (!record.Open(path, ServiceRecord::Access::Read).empty()) return 1;
    const auto runs = record.History({});
    return runs && runs->size() == 2 ? 0 : 2;
  });
  EXPECT_EQ(read, 0) << "1: not opened; 2: not read; 126: no other user";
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
