// The machine's record folder, shared by the users of the serial ports' group: made
// set-group-ID and group-writable for that group, and the record with SQLite's -wal and
// -shm beside it writable for the group whatever the umask of the run that made them.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "Files.h"
#include "RunFixtures.h"
#include "ScratchFolder.h"
#include "record/RecordLocation.h"
#include "record/ServiceRecord.h"

namespace qv::record {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(umask(mask)) {}
  ~Umask() { umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

TEST(SharedFolder, TheMachineFolderIsMadeForTheSerialPortsGroup) {
  const group* serialGroup = getgrnam(QV_RECORD_GROUP);
  if (geteuid() != 0 || !serialGroup) {
    GTEST_SKIP() << "giving a folder to the group " << QV_RECORD_GROUP << " needs root and the group";
  }
  test::ScratchFolder folder{"shared"};
  const Umask mask(022);
  const std::string made = folder / "lib/qv5713-upgrade";
  ASSERT_EQ(PrepareRecordFolder(made + "/service-record.sqlite", true), "");
  struct stat info {};
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(02775));
  EXPECT_EQ(info.st_gid, serialGroup->gr_gid);
}

struct FilesCase {
  const char* name;
  mode_t folderMode;
  bool recordBefore;  // a record there before, 0644 as a run under umask 022 left it
  bool groupWritable;
};
void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.name; }

class RecordFilesTest : public ::testing::TestWithParam<FilesCase> {};

TEST_P(RecordFilesTest, FollowTheFolder) {
  const FilesCase& c = GetParam();
  test::ScratchFolder folder{"shared"};
  const std::string path = folder / "service-record.sqlite";
  ASSERT_EQ(chmod(folder.Path().c_str(), c.folderMode), 0);
  const Umask mask(022);
  if (c.recordBefore) {
    WriteRuns(path, {FullRun()});
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }
  ServiceRecord record;
  ASSERT_EQ(record.Open(path, ServiceRecord::Access::Write), "");
  // While a writer has the record open, -wal and -shm are there for the others to write.
  ASSERT_TRUE(record.Begin(FullRun()));
  for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
    const mode_t mode = ModeOf(file);
    ASSERT_NE(mode, 0u) << file << " is missing";
    EXPECT_EQ((mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP), c.groupWritable)
        << file << std::oct << " mode " << mode;
    EXPECT_EQ(mode & S_IWOTH, 0u) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Record, RecordFilesTest,
    ::testing::Values(FilesCase{"NewInAGroupFolder", 02775, false, true},
                      FilesCase{"MadeBeforeInAGroupFolder", 02775, true, true},
                      FilesCase{"InAFolderOfOnesOwn", 0755, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qv::record
