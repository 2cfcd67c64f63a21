/*
 * Checks ImageFile's contract: Open, Size and sequential Read over a regular file, refusal of a
 * missing path or a folder, Rewind, and closing through Close, moves and reopening. Each
 * FileCounts is created before the calls it covers, so a test can assert exactly how many handles
 * those calls opened and closed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ImageTestSupport.h"
#include "image/ImageFile.h"

namespace qv::image {
namespace {

using test::FileCounts;
using test::TempFolder;

TEST(ImageFileTest, ReadsTheWholeFileFromTheStart) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0 line\r\nsecond\r\n");
  ImageFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.IsOpen());
  // The 9 bytes of "S0 line\r\n" plus the 8 of "second\r\n" give 17.
  EXPECT_EQ(file.Size(), 17);

  char buffer[64] = {};
  ASSERT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "S0 l");
  // Asking for more than is left returns only the 13 bytes after the first 4, and the next read
  // returns 0 at the end.
  ASSERT_EQ(file.Read(buffer, sizeof buffer), 13);
  EXPECT_EQ(std::string(buffer, 13), "ine\r\nsecond\r\n");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
}

TEST(ImageFileTest, RefusesAnythingButARegularFile) {
  TempFolder folder;
  const FileCounts counts;

  ImageFile file;
  for (const std::string& path : {folder / "missing.hex", folder.Path()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.NativeHandle(), -1);
  }
  // Neither refusal got as far as a counted open, so no handle is left behind.
  EXPECT_EQ(counts.Opened(), 0u);
}

TEST(ImageFileTest, RewindsToTheStart) {
  TempFolder folder;
  const std::string path = folder.Write("image.hex", "S0 line\r\n");
  ImageFile file;
  // Rewind reports failure while nothing is open.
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
  // There are three opens. The three closes are the explicit Close (the second Close does
  // nothing), the reopen of assigned, and the destruction of assigned. The moved-from objects
  // close nothing.
  EXPECT_EQ(counts.Opened(), 3u);
  EXPECT_EQ(counts.Closed(), 3u);
}

}  // namespace
}  // namespace qv::image
