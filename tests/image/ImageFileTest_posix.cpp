// What the image file does on POSIX systems: the lock other programs see, and files that
// are not files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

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

TEST(ImageFileTest, RefusesAFifoWithoutBlocking) {
  TempFolder folder;
  const std::string fifo = folder / "fifo.hex";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FileCounts counts;

  ImageFile file;
  // A FIFO without a writer would block an open for reading for ever.
  EXPECT_FALSE(file.Open(fifo));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.NativeHandle(), -1);
  EXPECT_EQ(counts.Opened(), 0u);
}

}  // namespace
}  // namespace qv::image
