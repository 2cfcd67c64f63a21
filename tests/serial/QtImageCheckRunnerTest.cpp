// The runner that checks the images on a worker thread: its outcome comes back through the
// event loop of the thread that started it, Cancel stops a long check and closes its files
// before it returns, and nothing is reported for a check that was cancelled.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LargeImage.h"
#include "ScratchFolder.h"
#include "SmallImage.h"
#include "serial/QtImageCheckRunner.h"
#include "image/ImageFile.h"

namespace qv::test {
namespace {

using image::ImageFile;
using image::ImageKind;

// A data image this large (its records, then lines of blanks) takes seconds to read.
constexpr std::uintmax_t kLargeImage = std::uintmax_t{1} << 30;

class QtImageCheckRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Write("Application.hex", qv::test::kSmallImage);
    folder.Write("Programs.hex", qv::test::kSmallImage);
    runner.SetHandlers(
        [this](std::vector<ImageCheckRunner::Checked> checked) {
          ++doneCalls;
          results = std::move(checked);
        },
        [this](int percent) { progress.push_back(percent); });
  }

  void MakeDataImageLarge() const {
    qv::test::PadImageTo(folder / "Programs.hex", kLargeImage);
  }

  // Whether the worker has the data image open and has read into it.
  bool ReadingLargeImage() const { return ImageFile::OpenedCount() - openedBefore >= 2; }

  qv::test::ScratchFolder folder;
  serial::QtImageCheckRunner runner;
  int doneCalls = 0;
  std::vector<ImageCheckRunner::Checked> results;
  std::vector<int> progress;
  const std::uint64_t openedBefore = ImageFile::OpenedCount();
  const std::uint64_t closedBefore = ImageFile::ClosedCount();
};

TEST_F(QtImageCheckRunnerTest, ReportsEveryImageOnTheOwnersThreadOnce) {
  runner.Start(folder.Path(), {ImageKind::Application, ImageKind::Data});
  EXPECT_EQ(doneCalls, 0) << "the outcome comes through the event loop, not from Start";
  ASSERT_TRUE(QTest::qWaitFor([&] { return doneCalls > 0; }, 5000));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].kind, ImageKind::Application);
  EXPECT_EQ(results[1].kind, ImageKind::Data);
  EXPECT_TRUE(results[0].result.ok) << results[0].result.message;
  EXPECT_TRUE(results[1].result.ok) << results[1].result.message;
  EXPECT_TRUE(progress.empty()) << "a quick check shows no progress";
  QTest::qWait(50);
  EXPECT_EQ(doneCalls, 1);
  EXPECT_FALSE(runner.IsRunning());
}

TEST_F(QtImageCheckRunnerTest, StopsAtTheFirstImageThatFails) {
  folder.Write("Application.hex", "not an image\r\n");
  runner.Start(folder.Path(), {ImageKind::Application, ImageKind::Data});
  ASSERT_TRUE(QTest::qWaitFor([&] { return doneCalls > 0; }, 5000));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].result.ok);
  EXPECT_EQ(results[0].result.message, folder / "Application.hex" + " is corrupted.");
}

// A large image keeps the worker reading while the event loop runs: Cancel stops it at its
// next block, its files are closed when Cancel returns, and nothing is reported for it.
TEST_F(QtImageCheckRunnerTest, CancelStopsALongCheckAndClosesItsFiles) {
  MakeDataImageLarge();
  runner.Start(folder.Path(), {ImageKind::Application, ImageKind::Data});
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadingLargeImage(); }, 5000));
  // The event loop is free meanwhile, and shows how far the check has come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 5000))
      << "no progress from a check of a 1 GiB image";
  ASSERT_TRUE(runner.IsRunning()) << "the check ended before it could be cancelled";

  runner.Cancel();
  EXPECT_FALSE(runner.IsRunning());
  EXPECT_EQ(ImageFile::OpenedCount() - openedBefore, ImageFile::ClosedCount() - closedBefore);
  QTest::qWait(100);
  EXPECT_EQ(doneCalls, 0);
  for (int percent : progress) EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
}

// A check that has ended but whose outcome is still on its way is dropped by Cancel, and a
// new check reports only its own outcome.
TEST_F(QtImageCheckRunnerTest, AnOutcomeOnItsWayWhenCancelledIsDropped) {
  runner.Start(folder.Path(), {ImageKind::Application});
  // Without the event loop, the worker's outcome can only be posted, not delivered; a
  // 56-byte image is read long before the pause is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_GE(ImageFile::OpenedCount() - openedBefore, 1u);
  runner.Cancel();
  QTest::qWait(50);
  EXPECT_EQ(doneCalls, 0);
  EXPECT_EQ(ImageFile::OpenedCount() - openedBefore, ImageFile::ClosedCount() - closedBefore);

  runner.Start(folder.Path(), {ImageKind::Data});
  ASSERT_TRUE(QTest::qWaitFor([&] { return doneCalls > 0; }, 5000));
  EXPECT_EQ(doneCalls, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, ImageKind::Data);
}

}  // namespace
}  // namespace qv::test
