#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  // A writer that asks first: an exclusive lock.
  bool TryLock() { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  // Another reader.
  bool TryShare() { return fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) == 0; }
  void Unlock() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

// A program in a process of its own that holds a record lock for writing on the file
// (fcntl/lockf; such locks never conflict within one process) until it is destroyed.
class WriterProcess {
 public:
  explicit WriterProcess(const std::string& path) {
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const char locked = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &locked, 1);
      char ignored;
      (void)!::read(done[0], &ignored, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char locked = 'n';
    locked_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 'y';
    ::close(ready[0]);
  }
  ~WriterProcess() {
    if (done_ >= 0) ::close(done_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool locked_ = false;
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

TEST(ImageFileTest, IsSharedWithReadersAndNotWithWriters) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0\r\n");
  OtherOpener other(path);

  {
    ImageFile file;
    ASSERT_TRUE(file.Open(path));
    ImageFile second;
    EXPECT_TRUE(second.Open(path)) << "a second upgrade reading the same image";
    EXPECT_TRUE(other.TryShare()) << "another reader";
    other.Unlock();
    EXPECT_FALSE(other.TryLock()) << "a writer got the file while it was open";
  }
  // Released by the close.
  ASSERT_TRUE(other.TryLock());
  ImageFile file;
  EXPECT_FALSE(file.Open(path)) << "a file that a writer holds was opened";
  other.Unlock();
  EXPECT_TRUE(file.Open(path));
}

TEST(ImageFileTest, RefusesAFileThatAnotherProgramHoldsForWriting) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0\r\n");
  const FileCounts counts;
  {
    const WriterProcess writer(path);
    ASSERT_TRUE(writer.Locked());
    ImageFile file;
    EXPECT_FALSE(file.Open(path));
  }
  ImageFile file;
  EXPECT_TRUE(file.Open(path)) << "once the writer has let go";
  file.Close();
  EXPECT_EQ(counts.Opened(), 1u);
  EXPECT_EQ(counts.Closed(), 1u);
}

TEST(ImageFileTest, RewindsToTheStart) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0 line\r\n");
  ImageFile file;
  EXPECT_FALSE(file.Rewind()) << "not open";
  ASSERT_TRUE(file.Open(path));
  char buffer[16] = {};
  ASSERT_EQ(file.Read(buffer, sizeof buffer), 9);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
  ASSERT_TRUE(file.Rewind());
  ASSERT_EQ(file.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "S0");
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
