// Read errors of the image reader, made the way the system would make them: the file's
// descriptor is pointed at a folder underneath the reader.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ImageTestSupport.h"
#include "image/ImageReader.h"

namespace qv::image {
namespace {

using test::kS7Line;
using test::TempFolder;

// Makes every further read of the reader's file fail as the system would fail it: the
// descriptor is pointed at a folder, and reading a folder is refused (EISDIR).
void BreakReadsOf(const ImageReader& reader, const TempFolder& folder) {
  const int folderFd = ::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  ASSERT_GE(::dup2(folderFd, static_cast<int>(reader.File().NativeHandle())), 0);
  ::close(folderFd);
}

TEST(ImageReaderTest, ReadErrorEndsTheLineAndTheFile) {
  // A first block of whole lines, then a line that straddles into the second block.
  std::string filler;
  const std::size_t fillerSize = ImageReader::kBufferSize - 10;
  while (filler.size() + 64 <= fillerSize) filler += std::string(62, 'x') + "\r\n";
  const std::string lastFiller = std::string(fillerSize - filler.size() - 2, 'y') + "\r\n";
  filler += lastFiller;
  const std::string content = filler + "S3090001000001020304EB\r\n" + std::string(kS7Line);
  TempFolder folder;
  ImageReader reader;
  ASSERT_TRUE(reader.Open(folder.Write("image.hex", content)));
  do {
    reader.ReadImageLine();
  } while (!reader.CurrentLine().empty() && reader.CurrentLine() != lastFiller);
  ASSERT_EQ(reader.CurrentLine(), lastFiller);
  BreakReadsOf(reader, folder);

  // What the first block held of the line is all there is of it.
  reader.ReadImageLine();
  EXPECT_TRUE(reader.ReadFailed());
  EXPECT_EQ(reader.CurrentLine(), "S309000100");
  EXPECT_EQ(reader.ImageBytesRead(), static_cast<std::int64_t>(ImageReader::kBufferSize));
  reader.ParseImageRecord();
  EXPECT_EQ(reader.RecordType(), "");

  // Nothing more is read, and nothing more counted.
  reader.ReadImageLine();
  EXPECT_TRUE(reader.ReadFailed());
  EXPECT_EQ(reader.CurrentLine(), "");
  EXPECT_EQ(reader.ImageBytesRead(), static_cast<std::int64_t>(ImageReader::kBufferSize));
  EXPECT_EQ(reader.BytesConsumed(), static_cast<std::int64_t>(ImageReader::kBufferSize));
}

}  // namespace
}  // namespace qv::image
