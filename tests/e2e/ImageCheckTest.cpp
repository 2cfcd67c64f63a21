// qv5713-upgrade --check on generated images: the summary of good ones, and for a damaged
// one the message an upgrade would give.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "E2eSupport.h"
#include "LargeImage.h"
#include "OpenFiles.h"

namespace qv::e2e {
namespace {

constexpr auto kCheckTimeout = 20s;

class ImageCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeImages(folder));
    application = ReadFile(folder / "Application.hex");
    data = ReadFile(folder / "Programs.hex");
  }

  RunResult Check() {
    // No port is opened; the variables point nowhere all the same.
    return RunUtility({"--check", "--images", folder.Path()}, PortEnvironment(folder, ""),
                      kCheckTimeout);
  }

  // The first line of --check: where the images came from.
  std::string FolderLine() const {
    return "Image folder: " + folder.Path() + " (given by --images)\n";
  }

  ScratchFolder folder;
  std::string application;
  std::string data;
};

// SIGINT in the middle of the check of a 1 GiB image stops it there: the images line is
// out, the result object follows, and the exit code tells the signal.
TEST_F(ImageCheckTest, SigintStopsTheCheckWithItsResult) {
  test::PadImageTo(folder / "Programs.hex", std::uintmax_t{1} << 30);
  ChildProcess utility(kUtility, {"--check", "--json", "--images", folder.Path()},
                       PortEnvironment(folder, ""));
  ASSERT_EQ(utility.StartError(), "");
  const std::string dataPath = folder / "Programs.hex";
  const bool checking = WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] { return test::OpenFileOffset(utility.Pid(), dataPath).value_or(0) > 0; },
      Clock::now() + 20s);
  ASSERT_TRUE(checking) << utility.Out().Text() << utility.Err().Text();
  utility.Signal(SIGINT);

  EXPECT_EQ(utility.Wait(Clock::now() + 5s), Exited(130));
  const std::vector<std::string> lines = test::Lines(utility.Out().Text());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("{\"event\":\"images\"")) << lines.front();
  EXPECT_TRUE(lines.back().starts_with(
      "{\"event\":\"result\",\"outcome\":\"Cancelled\",\"exit_code\":130,\"signal\":2"))
      << lines.back();
  EXPECT_EQ(utility.Err().Text(), "error: stopped by signal 2\n");
}

TEST_F(ImageCheckTest, GoodImagesAreSummarised) {
  const RunResult result = Check();
  EXPECT_EQ(result.status, Exited(0));
  EXPECT_EQ(result.out, FolderLine() + CheckSummary(folder / "Application.hex", application) +
                            CheckSummary(folder / "Programs.hex", data));
  EXPECT_EQ(result.err, "");
}

class DamagedImageCheckTest : public ImageCheckTest,
                              public ::testing::WithParamInterface<ImageDamage> {};

TEST_P(DamagedImageCheckTest, GivesTheUpgradesMessageAndStillSummarisesTheOther) {
  const ImageDamage& damage = GetParam();
  const std::string path = folder / (damage.application ? "Application.hex" : "Programs.hex");
  const std::string& original = damage.application ? application : data;
  const std::optional<std::string> damaged = damage.damage(original);
  if (damaged) {
    WriteFile(path, *damaged);
  } else {
    std::filesystem::remove(path);
  }

  const RunResult result = Check();
  EXPECT_EQ(result.status, Exited(1));
  EXPECT_EQ(result.out, FolderLine() + (damage.application
                                             ? CheckSummary(folder / "Programs.hex", data)
                                             : CheckSummary(folder / "Application.hex", application)));
  EXPECT_EQ(result.err, "warning: " + damage.message(path) + "\nnote: " + damage.note(path, original) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Check, DamagedImageCheckTest, ::testing::ValuesIn(kImageDamages),
                         CaseName<ImageDamage>);

}  // namespace
}  // namespace qv::e2e
