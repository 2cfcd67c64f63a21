// How each run ended, as the engine reports it: every way a run can end maps to its
// outcome, the outcome is reported once per run and after everything the run showed, and an
// ending inside another's warning box does not make a second one.
#include <filesystem>
#include <functional>

#include "EngineFixture.h"

namespace qv::test {
namespace {

using Call = RecordingView::Call;

struct Ending {
  const char* name;
  // Drives the fixture from a fresh start to one way a run ends. The lambdas are written inside
  // Endings, a member, so they may call the protected helpers and reach engine_, link_ and view_.
  std::function<void(class OutcomeTest&)> drive;
  RunOutcome outcome;
};

class OutcomeTest : public EngineTest, public ::testing::WithParamInterface<Ending> {
 public:
  static std::vector<Ending> Endings();

 protected:
  // Both areas due, the loader already running, "AE" sent.
  void StartAtLoader() {
    WriteSmallImages();
    Click();
    Receive("Ready\r\n");
    ASSERT_EQ(engine_.State(), UpgradeState::ErasingApplication);
  }
  // Each reply goes in as a batch of its own, so each is handled as a separate data event.
  void Replies(std::string_view reply, int times) {
    for (int i = 0; i < times; ++i) Receive(reply);
  }
};

std::vector<Ending> OutcomeTest::Endings() {
  return {
      {"ResetAnswered",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         // Three OKs end the application erase, acknowledge "AP" and take its frame, leaving the
         // end byte sent. The checksum then starts the data erase. Five more OKs cover that erase,
         // "DP", the frame, the end byte and the reset.
         t.Replies("OK\r\n", 3);
         t.Receive("Checksum OK\r\n");
         t.Replies("OK\r\n", 5);
       },
       RunOutcome::Succeeded},
      {"CurrentSoftware", [](OutcomeTest& t) { t.Identify("QV/5713 2.24\r\n", "37\r\n"); },
       RunOutcome::NothingToUpgrade},
      {"OtherModel",
       [](OutcomeTest& t) {
         t.Click();
         t.Receive("?\r\n");
         t.Receive("QV/5714 2.24\r\n");
       },
       RunOutcome::WrongModel},
      {"VersionBelowOne", [](OutcomeTest& t) { t.Identify("QV/5713 0.99\r\n", "36\r\n"); },
       RunOutcome::FactoryUpgradeRequired},
      {"ImageMissingBeforeTheLoader",
       [](OutcomeTest& t) {
         t.WriteSmallImages();
         // Version 2.10 makes the application due, so its missing image is refused by the check
         // before the loader switch.
         std::filesystem::remove(t.folder_ / "Application.hex");
         t.Identify("QV/5713 2.10\r\n", "36\r\n");
       },
       RunOutcome::ImageError},
      // Rewritten in place after its check (one that vanished is sent as it was checked).
      {"ImageRewrittenBeforeItsTransfer",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         // The check has already read and holds the image, so this rewrites it after the check.
         // The skip covers systems where the content stays as checked.
         t.WriteImage("Application.hex", "garbage\r\n");
         if (t.ImageContent("Application.hex") != "garbage\r\n") {
           GTEST_SKIP() << "the system keeps writers out of an image the run holds";
         }
         // Ending the erase makes the engine read the changed image for its transfer.
         t.Receive("OK\r\n");
       },
       RunOutcome::ImageError},
      {"ImageCutDuringItsTransfer",
       [](OutcomeTest& t) {
         t.WriteSmallImages();
         // Version 2.24 with set 36 makes only the data area due, so "DE" is already out when the
         // image is cut to its S0 line.
         t.ReachLoader("QV/5713 2.24\r\n", "36\r\n");
         t.WriteImage("Programs.hex", kS0Line);
         if (t.ImageContent("Programs.hex") != kS0Line) {
           GTEST_SKIP() << "the system keeps writers out of an image the run holds";
         }
         t.Replies("OK\r\n", 2);
       },
       RunOutcome::ImageError},
      {"NoAnswer",
       [](OutcomeTest& t) {
         t.Click();
         // A 3000 ms silence passes the reply window with nothing received.
         t.Wait(3000ms);
       },
       RunOutcome::NoConnection},
      {"NoVerificationInItsWindow",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         t.Replies("OK\r\n", 3);
         // After the end byte the engine waits 15000 ms for the verification; none comes.
         t.Wait(15000ms);
       },
       RunOutcome::NoConnection},
      {"AReplyThatNeverEnds",
       [](OutcomeTest& t) {
         t.Click();
         // 5000 bytes with no line end never form a line, and the run ends as if nothing answered.
         t.Receive(std::string(5000, 'A'));
       },
       RunOutcome::NoConnection},
      {"EraseFailed",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         t.Receive("Failed\r\n");
       },
       RunOutcome::InstrumentFailed},
      {"RecordRefused",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         t.Receive("OK\r\n");
         t.Receive("Failed\r\n");
       },
       RunOutcome::InstrumentFailed},
      {"EarlyVerification",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         t.Replies("OK\r\n", 2);
         // The checksum arrives after only the frame, before the end byte was acknowledged, so it
         // is not believed.
         t.Receive("Checksum OK\r\n");
       },
       RunOutcome::InstrumentFailed},
      {"DataRecordRefused",
       [](OutcomeTest& t) {
         t.WriteSmallImages();
         t.ReachLoader("QV/5713 2.24\r\n", "36\r\n");
         t.Replies("OK\r\n", 2);
         // Erase and "DP" are acknowledged; a checksum where the frame's acknowledgement belongs
         // is refused.
         t.Receive("Checksum OK\r\n");
       },
       RunOutcome::InstrumentFailed},
      {"CancelClicked",
       [](OutcomeTest& t) {
         t.StartAtLoader();
         t.Receive("OK\r\n");
         t.Click();
       },
       RunOutcome::Cancelled},
      {"PortSwitchedUnderTheRun",
       [](OutcomeTest& t) {
         t.Click();
         // A port switched under the run is driven as an engine reset; it counts as a cancel.
         t.engine_.Reset();
       },
       RunOutcome::Cancelled},
      {"PortFailedAndGivenUp",
       [](OutcomeTest& t) {
         t.Click();
         // The bytes are queued without a data event. Closing the port then makes the next read
         // throw.
         t.link_.Receive("?\r\n");
         t.link_.open = false;
         EXPECT_THROW(t.engine_.BytesArrived(3), SerialError);
         EXPECT_TRUE(t.view_.outcomes.empty()) << "the error alone ends nothing";
         // Only giving up on the error ends the run with its outcome.
         t.engine_.EndOnSerialError();
       },
       RunOutcome::SerialError},
  };
}

TEST_P(OutcomeTest, EachEndingHasItsOutcome) {
  // Counted first so the checks below prove the run reported something new.
  const std::size_t callsBefore = view_.calls.size();
  GetParam().drive(*this);
  // A row that skipped inside its drive has nothing more to check.
  if (IsSkipped()) return;
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(view_.outcomes, std::vector{GetParam().outcome});
  EXPECT_EQ(engine_.LastOutcome(), GetParam().outcome);
  ASSERT_GT(view_.calls.size(), callsBefore);
  EXPECT_EQ(view_.calls.back(), Call::Ended) << "reported after everything the run showed";
  // Only a success beeps; every other ending is silent.
  EXPECT_EQ(view_.beeps, GetParam().outcome == RunOutcome::Succeeded ? 1 : 0);
  EXPECT_FALSE(view_.running);
}

INSTANTIATE_TEST_SUITE_P(Runs, OutcomeTest, ::testing::ValuesIn(OutcomeTest::Endings()),
                         [](const ::testing::TestParamInfo<Ending>& row) {
                           // The row's name becomes the test's suffix, so it must hold only
                           // letters, digits or underscores.
                           return std::string(row.param.name);
                         });

TEST_F(EngineTest, ASuccessEndsWithItsStatusAndThenItsOutcome) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  for (int i = 0; i < 4; ++i) Receive("OK\r\n");
  // Four OKs after "DE" cover the erase, "DP", the frame and the end byte, so the next OK answers
  // the reset.
  ASSERT_EQ(engine_.State(), UpgradeState::Resetting);
  // Cleared so that only the calls made for the reset's answer are compared.
  view_.calls.clear();
  Receive("OK\r\n");
  EXPECT_EQ(view_.calls, (std::vector{Call::Beep, Call::Idle, Call::Progress, Call::Status,
                                      Call::Ended}));
  EXPECT_EQ(view_.status, StatusText(Step::Succeeded));
}

TEST_F(EngineTest, EachRunHasAnOutcomeOfItsOwn) {
  Click();
  // The second click cancels the run the first started. Identify then drives a new run to the
  // wrong model, and each run adds its own outcome.
  Click();
  Identify("QV/5714 2.24\r\n", "");
  EXPECT_EQ(view_.outcomes, (std::vector{RunOutcome::Cancelled, RunOutcome::WrongModel}));
  EXPECT_EQ(engine_.LastOutcome(), RunOutcome::WrongModel);
}

// The reset's answer arrives while the no-connection box of its window is open: the run has
// ended already, the idle form comes back over the success status, and the one outcome
// reported is the ending that came first.
TEST_F(EngineTest, AnEndingInsideAnotherEndingsBoxIsNoSecondEnd) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  for (int i = 0; i < 4; ++i) Receive("OK\r\n");
  ASSERT_EQ(engine_.State(), UpgradeState::Resetting);
  // Runs while the no-connection box is shown, so the reset's answer is handled inside the outer
  // ending.
  view_.duringWarning = [this] {
    Receive("OK\r\n");
    EXPECT_TRUE(view_.outcomes.empty()) << "not while the outer ending is still going on";
  };
  // 3000 ms passes the reset's window and opens the no-connection box.
  Wait(3000ms);
  // The single beep comes from the answer handled inside the box, but the outcome stays the first
  // ending's.
  EXPECT_EQ(view_.beeps, 1);
  EXPECT_EQ(view_.warnings, std::vector{NoConnectionMessage()});
  EXPECT_EQ(view_.outcomes, std::vector{RunOutcome::NoConnection});
  EXPECT_EQ(view_.status, IdleStatus());
  EXPECT_EQ(view_.calls.back(), Call::Ended);
}

// A second "Failed" later in the batch that ended the erase shows its message again, as the
// erase rules say, but the run has ended once.
TEST_F(EngineTest, AMessageAfterTheEndOfTheRunEndsNothingMore) {
  WriteSmallImages();
  Click();
  Receive("Ready\r\n");
  // The first "Failed" ends the erase; the "X" and the second "Failed" come in the same batch
  // after it.
  Receive("Failed\r\nX\r\nFailed\r\n");
  EXPECT_EQ(view_.warnings.size(), 2u);
  EXPECT_EQ(view_.outcomes, std::vector{RunOutcome::InstrumentFailed});
}

TEST_F(EngineTest, GivingUpWithoutARunEndsNothing) {
  // No run has started, so giving up on a serial error reports and changes nothing.
  engine_.EndOnSerialError();
  EXPECT_TRUE(view_.outcomes.empty());
  EXPECT_EQ(engine_.LastOutcome(), std::nullopt);
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

}  // namespace
}  // namespace qv::test
