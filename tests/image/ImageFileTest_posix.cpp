// What the image file does on POSIX systems: the locks other programs see, and files that
// are not files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
