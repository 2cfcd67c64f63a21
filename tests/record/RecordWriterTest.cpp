// The record's writer thread: whoever hands it rows never waits for the record, a row held
// back by another program's lock is written once the lock is gone, one still held back when
// the front end stops waiting is said, and a record that cannot be kept is said once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Files.h"
#include "RecordLock.h"
#include "RunFixtures.h"
#include "record/RecordWriter.h"

namespace qv::record {
namespace {

using namespace std::chrono_literals;

class RecordWriterTest : public ServiceRecordTest {
 protected:
  RecordWriter::WarningSink Collect() {
    return [this](const RecordProblem& problem) { problems.push_back(problem); };
  }
  RunRecord Run(const std::string& uuid, const std::string& outcome) const {
    RunRecord run = FullRun();
    run.uuid = uuid;
    run.outcome = outcome;
    return run;
  }
  std::vector<RecordProblem> problems;
};

// The lock is held by this very thread: a Write that waited for it would never return.
TEST_F(RecordWriterTest, ARowHeldBackByALockIsWrittenOnceTheLockIsGone) {
  WriteRuns(path, {});
  RecordWriter writer(RecordRequest{path}, Collect());
  {
    const test::RecordLock lock(path);
    writer.Write(Run("run-1", kOutcomeRunning));
    writer.Write(Run("run-1", "Succeeded"));
    EXPECT_FALSE(writer.Settled("run-1"));
  }
  EXPECT_TRUE(writer.Drain(10s));
  EXPECT_TRUE(problems.empty());
  const std::vector<RunRecord> runs = Read();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].outcome, "Succeeded");
}

TEST_F(RecordWriterTest, ARowStillHeldBackWhenTheFrontEndStopsWaitingIsSaidOnce) {
  WriteRuns(path, {});
  RecordWriter writer(RecordRequest{path}, Collect());
  const test::RecordLock lock(path);
  writer.Write(Run("run-2", kOutcomeRunning));
  EXPECT_FALSE(writer.Drain(50ms));
  writer.GiveUp("run-2");
  writer.DeliverWarnings();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, RecordProblem::Kind::NotInTime);
  EXPECT_EQ(problems[0].path, path);
}

TEST_F(RecordWriterTest, ARecordThatCannotBeKeptIsSaidOnceAndNothingIsWritten) {
  test::WriteFile(path, std::string(4096, 'q'));
  RecordWriter writer(RecordRequest{path}, Collect());
  writer.Write(Run("run-3", kOutcomeRunning));
  writer.Write(Run("run-4", kOutcomeRunning));
  EXPECT_TRUE(writer.Drain(10s));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, RecordProblem::Kind::NotKept);
  EXPECT_EQ(problems[0].choice.refused, path);
  EXPECT_TRUE(test::ReadFile(path) == std::string(4096, 'q'));
}

}  // namespace
}  // namespace qv::record
