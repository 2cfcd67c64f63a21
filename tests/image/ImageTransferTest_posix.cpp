// The image transfer on POSIX systems: paths as they are spelled there, a lock another
// program holds, and a read error made underneath the transfer.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImageTestSupport.h"
#include "image/ImageTransfer.h"

namespace qv::image {
namespace {

using test::kS0Line;
using test::kS3Line;
using test::kS7Line;
using test::kSmallImage;
using test::Lines;
using test::WriteImage;
using test::TempFolder;
using Step = ImageTransfer::StepKind;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kApplication = ImageKind::Application;
constexpr auto kData = ImageKind::Data;


TEST(ImagePathTest, PutsOneSeparatorBetweenFolderAndName) {
  EXPECT_EQ(ImagePath("/opt/qv", kApplication), "/opt/qv/Application.hex");
  EXPECT_EQ(ImagePath("/opt/qv/", kData), "/opt/qv/Programs.hex");
  EXPECT_EQ(ImagePath("/", kData), "/Programs.hex");
  EXPECT_EQ(ImagePath("", kApplication), "Application.hex");
}

// While another descriptor holds the exclusive flock, Open must refuse with CannotOpen; once that
// descriptor closes, the same transfer object must open the file.
TEST(ImageTransferTest, AFileHeldByAnotherProgramCannotBeOpened) {
  TempFolder folder;
  const std::string path = WriteImage(folder, kData, kSmallImage);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the lock attempt fail at once rather than block, so the test cannot hang here.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  ImageTransfer transfer(kData);
  EXPECT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::CannotOpen);
  EXPECT_EQ(transfer.Message(), "Cannot open the hex file " + path + ".");
  ::close(fd);
  // Closing the only descriptor that holds the flock releases the lock.
  EXPECT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
}

TEST(ImageTransferTest, AReadErrorIsNeverTakenForTheEndOfTheFile) {
  for (ImageKind kind : {kApplication, kData}) {
    SCOPED_TRACE(ImageFileNameFor(kind));
    // The first read block ends exactly after a whole S3 line, so the failing read comes
    // where a clean file would have ended.
    std::string content = std::string(kS0Line);
    const std::string record = test::RecordLine('3', 0x1000, Bytes(37, 0x5A));
    std::size_t records = 0;
    // Records are added only while two more would still fit, so the space left over is between one
    // and two record lengths.
    for (; content.size() + 2 * record.size() <= ImageReader::kBufferSize; ++records) {
      content += record;
    }
    const std::size_t fill = ImageReader::kBufferSize - content.size();
    ASSERT_GE(fill, 16u);
    ASSERT_EQ(fill % 2, 0u);
    // Each data byte takes two characters and the rest of the line takes 16, so the filler line
    // ends exactly at the block boundary, as the next assert checks.
    content += test::RecordLine('3', 0x2000, Bytes((fill - 16) / 2, 0xA5));
    ASSERT_EQ(content.size(), ImageReader::kBufferSize);
    content += Lines({kS3Line, kS7Line});

    TempFolder folder;
    const std::string path = WriteImage(folder, kind, content);
    ImageTransfer transfer(kind);
    ASSERT_EQ(transfer.Open(folder.Path()), ImageTransfer::OpenResult::Ok);
    const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    // dup2 puts a directory in place of the reader's descriptor, so every later read fails instead
    // of returning end of file.
    ASSERT_GE(::dup2(folderFd, static_cast<int>(transfer.Reader().File().NativeHandle())), 0);
    ::close(folderFd);

    Step step;
    std::size_t frames = 0;
    while ((step = transfer.Advance()) == Step::Frame) ++frames;
    EXPECT_EQ(step, Step::Error);
    // Frames are the full records plus the filler line, so the whole first block is delivered
    // before the read error.
    EXPECT_EQ(frames, records + 1);
    EXPECT_EQ(transfer.Message(), "Error reading " + path + ".");
    // An error leaves the transfer closed.
    EXPECT_FALSE(transfer.IsOpen());
  }
}

}  // namespace
}  // namespace qv::image
