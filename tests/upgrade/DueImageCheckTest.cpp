// The run while the due images are checked: the checker is started with the images that
// are due, the run waits in its step (no reply window, nothing read, nothing sent) until
// the check ends, and a stop in the meantime cancels the check and drops whatever it still
// reports. The checker here holds each check until the test finishes it.
#include <filesystem>

#include "EngineFixture.h"
#include "image/ImageFile.h"
#include "image/ImageReader.h"

namespace qv::test {
namespace {

using image::ImageFile;
using image::ImageKind;

class DueImageCheckTest : public EngineTest {
 protected:
  void SetUp() override {
    WriteSmallImages();
    checker_.hold = true;
  }

  // From Start to the check the chemistry set reply starts.
  void IdentifyNeedingBoth() {
    Identify("QV/5713 2.10\r\n", "36\r\n");
    ASSERT_TRUE(engine_.CheckingImages());
    ASSERT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n");
  }

  std::int64_t FilesOpen() const {
    return static_cast<std::int64_t>(ImageFile::OpenedCount() - ImageFile::ClosedCount());
  }
};

struct DueCase {
  const char* name;
  std::string identification;  // empty: the loader answers the first empty line
  std::string chemistry;
  std::vector<ImageKind> due;
  UpgradeState waitsIn;
  std::string sentOnceChecked;
};
void PrintTo(const DueCase& c, std::ostream* out) { *out << c.name; }

class DueImages : public DueImageCheckTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(DueImages, AreCheckedWhileTheRunWaitsInItsStep) {
  const DueCase& c = GetParam();
  if (c.identification.empty()) {
    Click();
    Receive("Ready\r\n");
  } else {
    Identify(c.identification, c.chemistry);
  }
  ASSERT_EQ(checker_.starts, 1);
  EXPECT_EQ(checker_.Kinds(), c.due);
  EXPECT_TRUE(engine_.CheckingImages());
  EXPECT_EQ(engine_.State(), c.waitsIn);
  const std::string sentBefore = link_.TakeSent();

  // However long the check takes, no reply window runs out.
  EXPECT_FALSE(timer_.active);
  Wait(60s);
  EXPECT_TRUE(view_.warnings.empty());
  // What the instrument sends meanwhile stays in the port; nothing is sent.
  Receive("?\r\n");
  EXPECT_EQ(link_.input.size(), 3u);
  EXPECT_EQ(link_.TakeSent(), "");
  EXPECT_EQ(engine_.State(), c.waitsIn);

  checker_.Finish();
  EXPECT_FALSE(engine_.CheckingImages());
  EXPECT_EQ(link_.TakeSent(), c.sentOnceChecked);
  EXPECT_TRUE(timer_.active) << "the next step's reply window runs";
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_FALSE(sentBefore.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DueImages,
    ::testing::Values(
        DueCase{"Both", "QV/5713 2.10\r\n", "36\r\n", {ImageKind::Application, ImageKind::Data},
                UpgradeState::CheckingChemistrySet, "$LDR\r"},
        DueCase{"ApplicationOnly", "QV/5713 2.10\r\n", "37\r\n", {ImageKind::Application},
                UpgradeState::CheckingChemistrySet, "$LDR\r"},
        DueCase{"DataOnly", "QV/5713 2.24\r\n", "36\r\n", {ImageKind::Data},
                UpgradeState::CheckingChemistrySet, "$LDR\r"},
        DueCase{"LoaderAlreadyRunning", "", "", {ImageKind::Application, ImageKind::Data},
                UpgradeState::CheckingForInstrument, "AE\r\n"}),
    [](const ::testing::TestParamInfo<DueCase>& param) { return std::string(param.param.name); });

TEST_F(DueImageCheckTest, AnImageThatFailsEndsTheRunWithItsMessageOnceChecked) {
  std::filesystem::remove(folder_ / "Programs.hex");
  IdentifyNeedingBoth();
  EXPECT_TRUE(view_.warnings.empty()) << "no message before the check has ended";
  checker_.Finish();
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], image::CannotOpenMessage(ImageKind::Data, image::ImagePath(folder_.string(), ImageKind::Data)));
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(engine_.LastOutcome(), RunOutcome::ImageError);
  EXPECT_EQ(link_.TakeSent(), "");
  EXPECT_EQ(FilesOpen(), 0);
}

// Cancel, a switch of port, or the headless front end's stop on a signal (a Cancel): the
// check is cancelled, the run is over, and an outcome the checker still reports is dropped.
struct StopCase {
  const char* name;
  void (*stop)(UpgradeEngine& engine);
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopDuringTheCheck : public DueImageCheckTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringTheCheck, CancelsItAndNothingIsSentAfter) {
  const std::int64_t openBefore = FilesOpen();
  IdentifyNeedingBoth();
  checker_.Progress(30);
  EXPECT_EQ(view_.position, 30);

  GetParam().stop(engine_);
  EXPECT_EQ(checker_.cancels, 1);
  EXPECT_FALSE(engine_.CheckingImages());
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(engine_.LastOutcome(), RunOutcome::Cancelled);
  EXPECT_EQ(view_.position, 0);

  checker_.DeliverLate();
  checker_.Progress(60);
  EXPECT_EQ(link_.TakeSent(), "");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(view_.position, 0);
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(view_.outcomes, std::vector<RunOutcome>{RunOutcome::Cancelled});
  EXPECT_EQ(FilesOpen(), openBefore);
  Wait(60s);
  EXPECT_EQ(link_.TakeSent(), "");
  EXPECT_TRUE(view_.warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopDuringTheCheck,
    ::testing::Values(StopCase{"Cancel", [](UpgradeEngine& e) { e.StartOrCancel(); }},
                      StopCase{"PortSwitch", [](UpgradeEngine& e) { e.Reset(); }}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

TEST_F(DueImageCheckTest, ATickAlreadyOnItsWayDuringTheCheckDoesNothing) {
  IdentifyNeedingBoth();
  engine_.ReplyTimedOut();
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_TRUE(engine_.CheckingImages());
  EXPECT_FALSE(timer_.active);
  checker_.Finish();
  EXPECT_EQ(link_.TakeSent(), "$LDR\r");
}

TEST_F(DueImageCheckTest, ALongCheckShowsItsProgressAndClearsItWhenItEnds) {
  IdentifyNeedingBoth();
  const std::size_t before = view_.positions.size();
  checker_.Progress(10);
  checker_.Progress(55);
  EXPECT_EQ(view_.maximum, 100);
  EXPECT_EQ(view_.position, 55);
  checker_.Finish();
  EXPECT_EQ(view_.position, 0);
  EXPECT_EQ(std::vector<int>(view_.positions.begin() + static_cast<std::ptrdiff_t>(before), view_.positions.end()),
            (std::vector<int>{0, 10, 55, 0}));
}

// Behind the data image's last record the padding may run to the end of a large file: the
// checker reads it off the engine's thread while the run waits in its step, with no reply
// window and nothing sent, and the reset follows only once it has found the end well.
TEST_F(DueImageCheckTest, ThePaddingBehindTheDataImageIsReadByTheChecker) {
  const std::string image = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);
  // Lines of blanks past the first read block, so that a change at the end leaves the
  // block with the records as it was checked.
  std::string blanks = "\r\n  \r\n";
  while (blanks.size() <= image::ImageReader::kBufferSize) blanks += std::string(700, ' ') + "\r\n";
  const std::string padding = blanks + "\x1A";
  const struct {
    const char* name;
    // What the file holds once it has been checked; empty: as it was.
    std::string changedTo;
    bool cancel;
  } cases[] = {
      {"padding", "", false},
      // The content is checked again as it is read: a record now behind the padding would
      // never reach the instrument.
      {"a record behind the padding once checked", image + blanks + std::string(kS3Line), false},
      {"cancelled meanwhile", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage("Programs.hex", image + padding);
    view_.warnings.clear();
    const int finishes = checker_.finishes;
    checker_.hold = false;
    ReachLoader("QV/5713 2.24\r\n", "36\r\n");
    ASSERT_EQ(link_.TakeSent(), "DE\r\n") << ::testing::PrintToString(view_.warnings);
    if (!c.changedTo.empty()) WriteImage("Programs.hex", c.changedTo);
    // Where the system keeps writers out of a held file, it stays as it was checked.
    const bool changed = !c.changedTo.empty() && ImageContent("Programs.hex") == c.changedTo;
    const std::string sentAtTheEnd = c.cancel || changed ? "" : "RS\r\n";
    const std::vector<std::string> warnings =
        changed ? std::vector<std::string>{"Error reading " +
                                           image::ImagePath(folder_.string(), ImageKind::Data) + "."}
                : std::vector<std::string>{};
    Receive("OK\r\n");
    ASSERT_EQ(link_.TakeSent(), "DP\r\n");
    Receive("OK\r\n");
    ASSERT_EQ(link_.TakeSent(), kS3Frame);
    Receive("OK\r\n");
    ASSERT_EQ(link_.TakeSent(), std::string(1, '\0'));

    checker_.hold = true;
    Receive("OK\r\n");
    ASSERT_EQ(checker_.finishes, finishes + 1);
    EXPECT_TRUE(engine_.CheckingImages());
    EXPECT_TRUE(engine_.ImageFileOpen());
    EXPECT_EQ(engine_.State(), UpgradeState::ProgrammingData);
    EXPECT_FALSE(timer_.active);
    Wait(60s);
    EXPECT_EQ(link_.TakeSent(), "");
    EXPECT_TRUE(view_.warnings.empty());

    if (c.cancel) {
      Click();
      EXPECT_FALSE(checker_.running);
    } else {
      checker_.Finish();
    }
    EXPECT_FALSE(engine_.CheckingImages());
    EXPECT_EQ(link_.TakeSent(), sentAtTheEnd);
    EXPECT_EQ(engine_.State(), sentAtTheEnd.empty() ? UpgradeState::Idle : UpgradeState::Resetting);
    EXPECT_EQ(view_.warnings, warnings);
    EXPECT_EQ(engine_.RefusedImage().has_value() ? engine_.RefusedImage()->fault : image::ImageFault::None,
              changed ? image::ImageFault::ContentChanged : image::ImageFault::None);
    EXPECT_FALSE(engine_.ImageFileOpen());
    EXPECT_EQ(FilesOpen(), 0);
    if (engine_.IsRunning()) Click();
  }
}

}  // namespace
}  // namespace qv::test
