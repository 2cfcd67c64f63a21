// Paths as Windows spells them wherever they are shown or stored.
#include <gtest/gtest.h>

#include <string>

#include "image/ImageKind.h"
#include "image/ImageTransfer.h"
#include "image/NativePath.h"

namespace qv::image {
namespace {

TEST(NativePathTest, EverySlashBecomesABackslashAndNothingElseChanges) {
  const struct {
    const char* given;
    const char* shown;
  } cases[] = {
      {"C:/ProgramData/QV5713 Upgrade/service-record.sqlite",
       "C:\\ProgramData\\QV5713 Upgrade\\service-record.sqlite"},
      {"C:\\Users\\Technik/Downloads/QV Upgrade \xC3\x9C", "C:\\Users\\Technik\\Downloads\\QV Upgrade \xC3\x9C"},
      {"//server/share/images/", "\\\\server\\share\\images\\"},
      {"images/Application.hex", "images\\Application.hex"},
      {"C:\\already\\native", "C:\\already\\native"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(NativePath(c.given), c.shown);
  }
}

// The folder of a script or of Qt ("C:/QV") gives the image's path as Windows shows it.
TEST(NativePathTest, AnImagePathIsShownWithBackslashes) {
  EXPECT_EQ(ImagePath("C:/QV 5713/images", ImageKind::Application), "C:\\QV 5713\\images\\Application.hex");
  EXPECT_EQ(ImagePath("C:/QV 5713/images/", ImageKind::Data), "C:\\QV 5713\\images\\Programs.hex");
}

}  // namespace
}  // namespace qv::image
