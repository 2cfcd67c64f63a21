// On POSIX a path is shown as it is: a backslash is a letter of a name here.
#include <gtest/gtest.h>

#include <string>

#include "image/NativePath.h"

namespace qv::image {
namespace {

TEST(NativePathTest, APathIsShownAsItIs) {
  for (const std::string path : {"/srv/qv/Application.hex", "/home/tech/back\\slash/images",
                                 "relative/images/", "/opt/\xff\xfe/images"}) {
    EXPECT_EQ(NativePath(path), path);
  }
}

}  // namespace
}  // namespace qv::image
