// --check: what it says of good images and of the first problem of a bad one.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>

#include "ScratchFolder.h"
#include "SmallImage.h"
#include "console/ImageCheckReport.h"

namespace qv::test {
namespace {

class ImageCheckReport : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("Application.hex", qv::test::kSmallImage);
    folder_.Write("Programs.hex", qv::test::kSmallImage);
  }
  void Write(const std::string& name, const std::string& text) { folder_.Write(name, text); }
  qv::test::ScratchFolder folder_{"check-report"};
};

TEST_F(ImageCheckReport, SummarisesGoodImagesAndNamesTheFirstProblemOfBadOnes) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(console::RunImageCheck(folder_.Path(), out, err), 0);
  const std::string app = folder_ / "Application.hex";
  const std::string data = folder_ / "Programs.hex";
  // sha256sum of the three lines.
  const std::string summary =
      ": 56 bytes, 1 records, addresses 0x00010000-0x00010003, SHA-256 "
      "4d3358045912d4c999c02e5b88a6d6065e8fe67ef15d63e4339e28013377ce36\n";
  EXPECT_EQ(out.str(), app + summary + data + summary);
  EXPECT_EQ(err.str(), "");

  Write("Programs.hex", "S3090001000001020304EB\r\n");
  std::ostringstream out2;
  std::ostringstream err2;
  EXPECT_EQ(console::RunImageCheck(folder_.Path(), out2, err2), 1);
  EXPECT_EQ(err2.str(), "warning: " + data + " is not a valid Motorola S-record hex file.\n" +
                            "note: " + data + ", line 1: the first line is not an S0 record\n");
  EXPECT_EQ(out2.str(), app + summary);
}

// An image without a single data record passes, as the upgrade takes it, with a warning: its
// area would be erased and nothing written into it.
TEST_F(ImageCheckReport, WarnsOfAnImageWithoutDataRecords) {
  Write("Programs.hex", "S0050000414277\r\nS70500010000F9\r\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(console::RunImageCheck(folder_.Path(), out, err), 0);
  const std::string data = folder_ / "Programs.hex";
  EXPECT_EQ(err.str(), "warning: " + data +
                           " holds no data records: an upgrade from it erases the area and writes nothing\n");
  EXPECT_NE(out.str().find(data + ": 32 bytes, 0 records, no data records"), std::string::npos) << out.str();
}

// A signal stops the check at the next block it would read: nothing more is reported, and
// it ends with the signal's exit code and, under --json, its result object.
TEST_F(ImageCheckReport, AStopSignalEndsTheCheckWithItsExitCodeAndResult) {
  const std::atomic<int> stopSignal{2};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(console::RunImageCheck(folder_.Path(), out, err, true, false, &stopSignal), 130);
  EXPECT_EQ(err.str(), "error: stopped by signal 2\n");
  EXPECT_EQ(out.str().find("\"event\":\"image\""), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\"event\":\"result\",\"outcome\":\"Cancelled\",\"exit_code\":130,\"signal\":2"),
            std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace qv::test
