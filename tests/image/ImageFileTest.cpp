#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ImageTestSupport.h"
#include "image/ImageFile.h"

namespace qv::image {
namespace {

using test::FileCounts;
using test::TempFolder;

// Another opener of the same file, as a second program would be: its own descriptor and
// its own lock.
class OtherOpener {
 public:
  explicit OtherOpener(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OtherOpener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool TryLock() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  void Unlock() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

TEST(ImageFileTest, ReadsTheWholeFileFromTheStart) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0 line\r\nsecond\r\n");
  ImageFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 17);

  char buffer[64] = {};
  ASSERT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "S0 l");
  ASSERT_EQ(file.Read(buffer, sizeof buffer), 13);
  EXPECT_EQ(std::string(buffer, 13), "ine\r\nsecond\r\n");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
}

TEST(ImageFileTest, RefusesAnythingButARegularFile) {
  TempFolder folder;
  const std::string fifo = folder.Path() + "/fifo.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FileCounts counts;

  ImageFile file;
  // A FIFO without a writer would block an open for reading for ever.
  for (const std::string& path : {folder.Path() + "/missing.hex", folder.Path(), fifo}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.NativeHandle(), -1);
  }
  EXPECT_EQ(counts.Opened(), 0u);
}

TEST(ImageFileTest, IsNotSharedWithOtherOpeners) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0\r\n");
  OtherOpener other(path);

  {
    ImageFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_FALSE(other.TryLock()) << "another program got the file while it was open";
    ImageFile second;
    EXPECT_FALSE(second.Open(path));
  }
  // Released by the close.
  ASSERT_TRUE(other.TryLock());
  ImageFile file;
  EXPECT_FALSE(file.Open(path)) << "a file that another program holds was opened";
  other.Unlock();
  EXPECT_TRUE(file.Open(path));
}

TEST(ImageFileTest, ClosesExactlyOnceWhateverTheWayOut) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0\r\n");
  const FileCounts counts;
  {
    ImageFile file;
    ASSERT_TRUE(file.Open(path));
    file.Close();
    file.Close();
    EXPECT_FALSE(file.IsOpen());

    ASSERT_TRUE(file.Open(path));
    ImageFile moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.Size(), 4);

    ImageFile assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.IsOpen());
    // Opening again closes the file held so far.
    ASSERT_TRUE(assigned.Open(path));
  }
  EXPECT_EQ(counts.Opened(), 3u);
  EXPECT_EQ(counts.Closed(), 3u);
}

}  // namespace
}  // namespace qv::image
