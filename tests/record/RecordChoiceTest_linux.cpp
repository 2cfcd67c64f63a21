// The record a run is written to: the one asked for; the user's own when the default record
// cannot be made or written, with a note that says where; none when neither can be.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "OtherUser.h"
#include "RunFixtures.h"
#include "ScratchFolder.h"
#include "record/RecordChoice.h"
#include "record/RecordLocation.h"

namespace qv::record {
namespace {

using test::ReadFile;
using test::WriteFile;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The user's data folder in the scratch folder, for this test alone.
class RecordChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(folder / "data"));
    user = UserRecordPath();
    ASSERT_EQ(user, folder / "data/qv5713-upgrade/service-record.sqlite");
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", savedDataHome); }

  test::ScratchFolder folder{"choice"};
  QByteArray savedDataHome;
  std::string user;
};

enum class Taken { Asked, Users, None };

struct ChoiceCase {
  const char* name;
  bool askedBlocked;  // a regular file stands where the asked record's folder would be
  bool userBlocked;   // and where the user's would be
  bool isDefault;
  Taken taken;
};
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class ChoiceTest : public RecordChoiceTest, public ::testing::WithParamInterface<ChoiceCase> {};

// As root every file can be written: a folder that is a file cannot be made by anyone.
TEST_P(ChoiceTest, TakesTheRecordThatCanBeWritten) {
  const ChoiceCase& c = GetParam();
  if (c.askedBlocked) WriteFile(folder / "machine", "a file");
  if (c.userBlocked) WriteFile(folder / "data", "a file");
  const std::string asked = folder / "machine/service-record.sqlite";
  ServiceRecord record;
  const RecordChoice choice = OpenRunRecord(record, asked, c.isDefault, c.isDefault);

  const std::string expected = c.taken == Taken::Asked ? asked : c.taken == Taken::Users ? user : "";
  EXPECT_EQ(choice.path, expected);
  EXPECT_EQ(record.IsOpen(), !expected.empty());
  if (c.taken == Taken::Users) {
    EXPECT_TRUE(StartsWith(choice.Note(), "the service record " + asked + " ")) << choice.Note();
    EXPECT_TRUE(EndsWith(choice.Note(), "; this run is recorded in " + user)) << choice.Note();
  } else {
    EXPECT_EQ(choice.Note(), "");
  }
  if (c.taken == Taken::None) {
    EXPECT_TRUE(StartsWith(choice.Refusal(), "the service record " + asked + " ")) << choice.Refusal();
    EXPECT_EQ(choice.Refusal().find(user) != std::string::npos, c.userBlocked) << choice.Refusal();
  } else {
    EXPECT_EQ(choice.Refusal(), "");
    ASSERT_TRUE(record.Begin(FullRun()));
    ServiceRecord written;
    ASSERT_EQ(written.Open(expected, ServiceRecord::Access::Read), "");
    EXPECT_EQ(written.History({})->size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Record, ChoiceTest,
    ::testing::Values(ChoiceCase{"TheDefaultRecord", false, false, true, Taken::Asked},
                      ChoiceCase{"ADefaultThatCannotBeMadeGoesToTheUsers", true, false, true, Taken::Users},
                      ChoiceCase{"ANamedRecordHasNoStandIn", true, false, false, Taken::None},
                      ChoiceCase{"NeitherCanBeMade", true, true, true, Taken::None}),
    [](const auto& p) { return std::string(p.param.name); });

// The record another user made, in a folder everyone may write: SQLite would open it
// read-only, fail at the first row and leave -wal and -shm of this user's behind. As root
// every file can be written, so the choice runs in a child that has given root up.
TEST_F(RecordChoiceTest, ARecordAnotherUserMadeSendsTheRunToTheUsersOwn) {
  const std::string shared = folder / "machine/service-record.sqlite";
  ASSERT_TRUE(std::filesystem::create_directories(folder / "machine"));
  ASSERT_TRUE(std::filesystem::create_directories(folder / "data"));
  WriteRuns(shared, {FullRun()});
  ASSERT_EQ(chmod(shared.c_str(), 0444), 0);
  for (const std::string& path : {folder.Path(), folder / "machine", folder / "data"}) {
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  }
  const std::string before = ReadFile(shared);
  const int taken = test::ExitCodeAsNobody([&] {
    ServiceRecord record;
    const RecordChoice choice = OpenRunRecord(record, shared, true, false);
    if (choice.path != user || !EndsWith(choice.Note(), "recorded in " + user)) return 1;
    return record.Begin(FullRun()) ? 0 : 2;
  });
  EXPECT_EQ(taken, 0)
      << "1: the default record was taken; 2: the user's could not be written; 126: no other user";
  EXPECT_TRUE(ReadFile(shared) == before);
  EXPECT_FALSE(std::filesystem::exists(shared + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(shared + "-shm"));
}

}  // namespace
}  // namespace qv::record
