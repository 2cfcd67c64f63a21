// Erase, program and reset: the whole upgrade on fakes, with the small three-line images,
// and the checks that keep an instrument from being left erased or wrongly reported done.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "EngineFixture.h"
#include "RecordLine.h"
#include "image/ImageFile.h"
#include "image/ImageReader.h"
#include "image/ImageTransfer.h"

namespace qv::test {
namespace {

using image::ImageFile;
using image::ImageReader;

class SequenceTest : public EngineTest {
 protected:
  // As the engine names the files: the product's own join.
  std::string AppPath() const {
    return image::ImagePath(folder_.string(), image::ImageKind::Application);
  }
  std::string DataPath() const { return image::ImagePath(folder_.string(), image::ImageKind::Data); }

  // A run whose loader was already running: both areas due, "AE" just sent.
  void StartAtLoader() {
    WriteSmallImages();
    Click();
    Receive("Ready\r\n");
    ASSERT_EQ(engine_.State(), UpgradeState::ErasingApplication);
    link_.TakeSent();
  }
  std::int64_t OpenFiles() const {
    return static_cast<std::int64_t>(ImageFile::OpenedCount() - ImageFile::ClosedCount());
  }
};

TEST_F(SequenceTest, BothNumbersZeroRunAllFiveSteps) {
  const std::int64_t filesBefore = OpenFiles();
  StartAtLoader();
  EXPECT_EQ(view_.status, "Erasing instrument software...");

  Receive("\x8A\r\n*\r\n*\r\nOK\r\n");
  EXPECT_EQ(view_.maximum, 100) << "the programming step sets its own maximum";
  EXPECT_EQ(link_.TakeSent(), "AP\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::ProgrammingApplication);
  EXPECT_EQ(view_.status, "Upgrading instrument software...");
  EXPECT_EQ(timer_.interval, 1000ms);
  EXPECT_TRUE(engine_.ImageFileOpen());

  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), kS3Frame);
  EXPECT_EQ(view_.position, 71);

  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), std::string(1, '\0'));
  EXPECT_EQ(view_.position, 100);
  EXPECT_EQ(view_.status, "Verifying checksum...");
  EXPECT_EQ(timer_.interval, 15000ms);
  EXPECT_FALSE(engine_.ImageFileOpen()) << "closed once the S7 line is read";
  Wait(14999ms);
  EXPECT_EQ(engine_.State(), UpgradeState::ProgrammingApplication);

  Receive("Checksum OK\r\n");
  EXPECT_EQ(link_.TakeSent(), "DE\r\n");
  EXPECT_EQ(view_.status, "Erasing old chemistries...");
  EXPECT_EQ(view_.position, 0);

  Receive("\x85\r\n*\r\nOK\r\n");
  EXPECT_EQ(link_.TakeSent(), "DP\r\n");
  EXPECT_EQ(view_.status, "Upgrading chemistries...");
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), kS3Frame);
  EXPECT_EQ(view_.position, 71);
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), std::string(1, '\0'));
  EXPECT_EQ(view_.position, 100);
  EXPECT_TRUE(engine_.ImageFileOpen()) << "the data image goes on after its S7";
  EXPECT_EQ(timer_.interval, 1000ms);
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), "RS\r\n");
  EXPECT_EQ(view_.position, 100);
  EXPECT_FALSE(engine_.ImageFileOpen());
  EXPECT_EQ(view_.status, "Reseting the instrument...");
  EXPECT_EQ(timer_.interval, 3000ms);
  EXPECT_EQ(view_.beeps, 0);
  EXPECT_TRUE(engine_.InstrumentInLoader());

  Receive("OK\r\n");
  EXPECT_FALSE(engine_.InstrumentInLoader()) << "the reset took it out";
  // One frame of 10 bytes and one end byte to each area.
  EXPECT_EQ(view_.applicationSent.bytes, 11u);
  EXPECT_EQ(view_.applicationSent.records, 1);
  EXPECT_EQ(view_.dataSent.bytes, 11u);
  EXPECT_EQ(view_.dataSent.records, 1);
  EXPECT_EQ(view_.beeps, 1);
  EXPECT_EQ(view_.status, "Programming successful!");
  EXPECT_FALSE(view_.running);
  EXPECT_EQ(view_.position, 0);
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(OpenFiles(), filesBefore);
}

TEST_F(SequenceTest, ACurrentApplicationSkipsStraightToTheDataArea) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  EXPECT_EQ(link_.TakeSent(), "DE\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::ErasingData);
}

TEST_F(SequenceTest, CurrentChemistriesGoFromTheApplicationToTheReset) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.10\r\n", "37\r\n");
  EXPECT_EQ(link_.TakeSent(), "AE\r\n");
  Receive("OK\r\n");
  Receive("OK\r\n");
  Receive("OK\r\n");
  link_.TakeSent();
  Receive("Checksum OK\r\n");
  EXPECT_EQ(link_.TakeSent(), "RS\r\n");
  Receive("OK\r\n");
  EXPECT_EQ(view_.status, "Programming successful!");
}

// A front end asks before stopping a run only while stopping would leave the instrument
// without complete software: from the first erase command until the reset is answered.
TEST_F(SequenceTest, StoppingLeavesTheInstrumentIncompleteFromTheFirstEraseUntilTheReset) {
  WriteSmallImages();
  const auto incomplete = [&] { return engine_.StopLeavesInstrumentIncomplete(); };
  EXPECT_FALSE(incomplete()) << "idle";
  Identify("QV/5713 2.10\r\n", "37\r\n");
  ASSERT_EQ(engine_.State(), UpgradeState::SwitchingToProgramMode);
  EXPECT_FALSE(incomplete()) << "the loader is starting; nothing is erased yet";
  Wait(protocol::kLoaderStartWait);
  ASSERT_EQ(engine_.State(), UpgradeState::AwaitingLoader);
  EXPECT_FALSE(incomplete()) << "waiting for the loader";
  link_.TakeSent();

  const std::pair<const char*, UpgradeState> steps[] = {
      {"Ready\r\n", UpgradeState::ErasingApplication},
      {"OK\r\n", UpgradeState::ProgrammingApplication},
      {"OK\r\n", UpgradeState::ProgrammingApplication},
      {"OK\r\n", UpgradeState::ProgrammingApplication},
      {"Checksum OK\r\n", UpgradeState::Resetting},
  };
  for (const auto& [reply, state] : steps) {
    Receive(reply);
    ASSERT_EQ(engine_.State(), state) << reply;
    EXPECT_TRUE(incomplete()) << StateName(state);
  }
  Receive("OK\r\n");
  EXPECT_EQ(view_.status, "Programming successful!");
  EXPECT_FALSE(incomplete()) << "the reset was answered";

  // A run that ended mid-erase is over: nothing is left to stop.
  Click();
  Receive("Ready\r\n");
  ASSERT_TRUE(incomplete());
  Receive("Failed\r\n");
  EXPECT_FALSE(incomplete());
}

struct StepCount {
  std::string line;
  int maximum;
};

class StepCountLine : public SequenceTest, public ::testing::WithParamInterface<StepCount> {};

TEST_P(StepCountLine, SetsTheProgressMaximumFromItsFirstByte) {
  StartAtLoader();
  Receive(GetParam().line);
  EXPECT_EQ(view_.maximum, GetParam().maximum);
  EXPECT_EQ(engine_.ReplyBuffer(), "");
  EXPECT_EQ(engine_.State(), UpgradeState::ErasingApplication);
}

INSTANTIATE_TEST_SUITE_P(Lines, StepCountLine,
                         ::testing::Values(StepCount{"\x8A\r\n", 10}, StepCount{"\x85\r\n", 5},
                                           StepCount{"\x28\r\n", 40}, StepCount{"\r\n", 13},
                                           StepCount{"5\r\n", 53}, StepCount{"\x80 steps\r\n", 0}));

TEST_F(SequenceTest, TicksPastTheMaximumKeepTheBarFull) {
  StartAtLoader();
  Receive("\x82\r\n*\r\n");
  EXPECT_EQ(view_.position, 1);
  Receive("*\r\n*\r\n*\r\n");
  EXPECT_EQ(view_.position, 2);
  EXPECT_EQ(view_.maximum, 2);
}

TEST_F(SequenceTest, EveryLineFeedWhileErasingIsHandledAtOnceInAnyBatches) {
  StartAtLoader();
  Receive("\x8A\r");
  Receive("\n*");
  Receive("\r\n*\r\nO");
  EXPECT_EQ(view_.position, 2);
  Receive("K\r\n");
  EXPECT_EQ(link_.TakeSent(), "AP\r\n");
}

TEST_F(SequenceTest, AFailedEraseIsReportedAndTheRestOfItsEventStillHandled) {
  StartAtLoader();
  Receive("\x8A\r\n*\r\n");
  Receive("Failed\r\n*\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "Failed to erase application.");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(link_.TakeSent(), "") << "nothing more is sent";
  // "Failed" stays in the reply, so the tick joins it and is read as a step-count line.
  EXPECT_EQ(view_.maximum, 'F');
  EXPECT_EQ(view_.position, 0);
  EXPECT_EQ(engine_.ReplyBuffer(), "");
}

TEST_F(SequenceTest, AnOkLaterInTheBatchThatEndedTheEraseStartsNothing) {
  StartAtLoader();
  Receive("Failed\r\nX\r\nOK\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "Failed to erase application.");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(link_.TakeSent(), "") << "no \"AP\" after the failure";
  EXPECT_FALSE(engine_.ImageFileOpen());
}

// The instrument answers a start command only after it has received it: whatever came in
// the batch that ended the erase arrived before "AP" or "DP" and is dropped, whole lines
// and pieces of one alike. The start command's acknowledgement is the next "OK\r\n".
TEST_F(SequenceTest, BytesThatCameBeforeTheStartCommandAreNeverItsReply) {
  const struct {
    const char* name;
    bool data;           // the data area's erase, else the application's
    std::string batch;   // ends the erase
    std::string after;   // the next batch, before the instrument's own acknowledgement
  } cases[] = {
      {"a second complete OK", false, "OK\r\nOK\r\n", ""},
      // Found by the fuzzer: the left-over "OK\r" and a late "\n" made an acknowledgement.
      {"OK cut before its line feed", false, "OK\r\nOK\r", "\n"},
      {"a tick and the start of an OK", false, "OK\r\n*\r\nO", "K\r\n"},
      {"in the data erase", true, "OK\r\nOK\r", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_.input.clear();
    view_.warnings.clear();
    if (c.data) {
      WriteSmallImages();
      ReachLoader("QV/5713 2.24\r\n", "36\r\n");
    } else {
      StartAtLoader();
    }
    ASSERT_EQ(link_.TakeSent(), c.data ? "DE\r\n" : "");

    Receive(c.batch);
    EXPECT_EQ(link_.TakeSent(), c.data ? "DP\r\n" : "AP\r\n");
    EXPECT_EQ(engine_.ReplyBuffer(), "");
    EXPECT_EQ(link_.input.size(), 0u) << "the rest of the batch is read and dropped";
    if (!c.after.empty()) {
      Receive(c.after);
      EXPECT_EQ(link_.TakeSent(), "") << "no frame before the instrument acknowledged";
      EXPECT_EQ(engine_.State(), UpgradeState::Idle);
      ASSERT_EQ(view_.warnings.size(), 1u);
      EXPECT_EQ(view_.warnings[0],
                c.data ? "Failed to program data." : "Failed to program application.");
    } else {
      Receive("OK\r\n");
      EXPECT_EQ(link_.TakeSent(), kS3Frame);
      EXPECT_TRUE(view_.warnings.empty());
      Click();  // Cancel, for the next case
    }
    EXPECT_FALSE(engine_.ImageFileOpen());
  }
}

TEST_F(SequenceTest, AFailedDataEraseHasItsOwnMessage) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  Receive("Failed\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "Failed to erase data.");
}

TEST_F(SequenceTest, AnEventReadByANestedEventIsNotReadTwice) {
  StartAtLoader();
  // While the failure's box is open, the box's own loop delivers the next data event, which
  // reads every unread byte, the outer event's included.
  view_.duringWarning = [this] {
    link_.input.insert(link_.input.end(), {'*', '\r', '\n'});
    engine_.BytesArrived(static_cast<std::uint16_t>(link_.input.size()));
  };
  EXPECT_NO_THROW(Receive("Failed\r\n*\r\n*\r\n"));
  EXPECT_TRUE(link_.input.empty());
  EXPECT_EQ(view_.warnings.size(), 1u);
  EXPECT_FALSE(engine_.InReceiveHandler());
}

TEST_F(SequenceTest, SilenceWhileErasingEndsTheRun) {
  StartAtLoader();
  Receive("\x8A\r\n");
  Wait(2999ms);
  Receive("*\r\n");
  Wait(2999ms);
  EXPECT_TRUE(view_.warnings.empty());
  Wait(1ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], NoConnectionMessage());
}

TEST_F(SequenceTest, RepliesThatAreNotAcknowledgementsFailTheTransfer) {
  struct Row {
    bool data;
    std::string reply;
    std::string message;
  };
  for (const Row& row : {Row{false, "Failed\r\n", "Failed to program application."},
                         Row{false, "OK\r\nOK\r\n", "Failed to program application."},
                         Row{true, "Checksum OK\r\n", "Failed to program data."},
                         Row{true, "OK\r\nOK\r\n", "Failed to program data."},
                         Row{true, "Failed\r\n", "Failed to program data."}}) {
    SCOPED_TRACE(row.reply);
    view_.warnings.clear();
    StartAtLoader();
    if (row.data) {
      Receive("OK\r\n");
      Receive("OK\r\n");
      Receive("OK\r\n");
      Receive("Checksum OK\r\n");
    }
    Receive("OK\r\n");
    ASSERT_TRUE(engine_.ImageFileOpen());
    link_.TakeSent();
    Receive(row.reply);
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_EQ(view_.warnings[0], row.message);
    EXPECT_EQ(engine_.State(), UpgradeState::Idle);
    EXPECT_FALSE(engine_.ImageFileOpen());
    EXPECT_EQ(link_.TakeSent(), "");
  }
}

TEST_F(SequenceTest, AnAcknowledgementInTwoBatchesIsOneAcknowledgement) {
  StartAtLoader();
  Receive("OK\r\n");
  link_.TakeSent();
  Receive("OK\r");
  EXPECT_EQ(link_.TakeSent(), "");
  Receive("\n");
  EXPECT_EQ(link_.TakeSent(), kS3Frame);
}

TEST_F(SequenceTest, AnAcknowledgementAfterTheEndByteEndsTheRunWithoutTheClosedFile) {
  StartAtLoader();
  Receive("OK\r\n");
  Receive("OK\r\n");
  Receive("OK\r\n");
  ASSERT_EQ(engine_.State(), UpgradeState::ProgrammingApplication);
  ASSERT_FALSE(engine_.ImageFileOpen());
  const auto closes = ImageFile::ClosedCount();
  link_.TakeSent();
  Receive("OK\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "Failed to program application.");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  // The one close is Programs.hex, which the check held for its transfer.
  EXPECT_EQ(ImageFile::ClosedCount(), closes + 1) << "the closed file is not closed again";
  EXPECT_EQ(link_.TakeSent(), "");
}

TEST_F(SequenceTest, AVerificationBeforeTheWholeImageWasSentIsNotBelieved) {
  StartAtLoader();
  Receive("OK\r\n");
  ASSERT_TRUE(engine_.ImageFileOpen());
  link_.TakeSent();
  Receive("Checksum OK\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "Failed to program application.");
  EXPECT_EQ(link_.TakeSent(), "") << "no DE, no RS";
  EXPECT_FALSE(engine_.ImageFileOpen());
}

TEST_F(SequenceTest, CancelAndTimeOutCloseTheImageAndANewRunOpensItAgain) {
  const std::int64_t filesBefore = OpenFiles();
  StartAtLoader();
  Receive("OK\r\n");
  ASSERT_TRUE(engine_.ImageFileOpen());
  Click();  // Cancel
  EXPECT_FALSE(engine_.ImageFileOpen());
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_EQ(OpenFiles(), filesBefore);

  Click();
  Receive("Ready\r\n");
  Receive("OK\r\n");
  ASSERT_TRUE(engine_.ImageFileOpen()) << "the file can be opened again";
  Receive("OK\r\n");
  Wait(1000ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], NoConnectionMessage());
  EXPECT_FALSE(engine_.ImageFileOpen());
  EXPECT_EQ(OpenFiles(), filesBefore);
}

TEST_F(SequenceTest, NoVerificationWithinItsWindowEndsTheRunAndClosesNothingTwice) {
  StartAtLoader();
  Receive("OK\r\n");
  Receive("OK\r\n");
  Receive("OK\r\n");
  const auto closes = ImageFile::ClosedCount();
  Wait(15000ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], NoConnectionMessage());
  // The one close is Programs.hex, which the check held for its transfer.
  EXPECT_EQ(ImageFile::ClosedCount(), closes + 1);
}

// ---- The images are checked before anything is erased ---------------------------------

struct DamagedImage {
  std::string file;     // "Application.hex" or "Programs.hex"
  std::string content;  // empty string with missing == true: no file at all
  bool missing;
  std::string messageBefore;  // the message is messageBefore + path + messageAfter
  std::string messageAfter;
};

class DamagedImages : public SequenceTest, public ::testing::WithParamInterface<DamagedImage> {};

TEST_P(DamagedImages, AreRefusedBeforeTheLoaderIsEntered) {
  const DamagedImage& row = GetParam();
  WriteSmallImages();
  if (row.missing) {
    std::filesystem::remove(folder_ / row.file);
  } else {
    WriteImage(row.file, row.content);
  }
  Identify("QV/5713 2.10\r\n", "36\r\n");
  const std::string path = row.file == "Application.hex" ? AppPath() : DataPath();
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], row.messageBefore + path + row.messageAfter);
  EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n") << "no \"$LDR\": nothing is erased";
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

const std::string kGood = std::string(kS0Line) + std::string(kS3Line) + std::string(kS7Line);

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedImages,
    ::testing::Values(
        DamagedImage{"Application.hex", "", true, "Cannot open the file ", "."},
        DamagedImage{"Programs.hex", "", true, "Cannot open the hex file ", "."},
        DamagedImage{"Application.hex", "", false, "", " is corrupted."},
        DamagedImage{"Programs.hex", std::string(kS3Line) + std::string(kS7Line), false, "",
                     " is not a valid Motorola S-record hex file."},
        // No S7: the transfer would run off the end of the file.
        DamagedImage{"Application.hex", std::string(kS0Line) + std::string(kS3Line), false,
                     "Error reading ", "."},
        // A wrong checksum in the middle of either image.
        DamagedImage{"Application.hex",
                     std::string(kS0Line) + "S3090001000001020304EC\r\n" + std::string(kS7Line),
                     false, "Error reading ", "."},
        DamagedImage{"Programs.hex",
                     std::string(kS0Line) + std::string(kS3Line) + "S3090001000001020304EC\r\n" +
                         std::string(kS3Line) + std::string(kS7Line),
                     false, "Error reading ", "."},
        // A count field that disagrees with the line: the instrument would frame it wrongly.
        DamagedImage{"Programs.hex",
                     std::string(kS0Line) + "S30A0001000001020304EA\r\n" + std::string(kS7Line),
                     false, "Error reading ", "."},
        DamagedImage{"Application.hex",
                     std::string(kS0Line) + "S1050000010203F4\r\n" + std::string(kS7Line), false,
                     "Error reading ", "."}));

TEST_F(SequenceTest, ALoaderThatAnsweredFirstIsNotErasedWithADamagedImage) {
  WriteSmallImages();
  WriteImage("Programs.hex", "garbage\r\n");
  Click();
  link_.TakeSent();
  Receive("Ready\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], DataPath() + " is not a valid Motorola S-record hex file.");
  EXPECT_EQ(link_.TakeSent(), "") << "no \"AE\"";
}

TEST_F(SequenceTest, AnImageThatIsNotDueIsNotChecked) {
  WriteSmallImages();
  WriteImage("Application.hex", "garbage\r\n");
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(link_.TakeSent(), "DE\r\n");
}

// Two images run together pass for one up to the first S7: the check refuses the line
// after it, before the instrument is switched to its loader.
TEST_F(SequenceTest, ALineAfterTheApplicationsS7IsRefusedBeforeTheLoaderSwitch) {
  WriteSmallImages();
  WriteImage("Application.hex", kGood + "this is not read\r\n");
  Identify("QV/5713 2.10\r\n", "37\r\n");
  EXPECT_FALSE(view_.warnings.empty());
  EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

TEST_F(SequenceTest, BlankLinesAtTheEndOfTheDataImageEndItAsTheEndOfTheFileDoes) {
  WriteSmallImages();
  WriteImage("Programs.hex", kGood + "\r\n\r\n");
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  Receive("OK\r\n");
  Receive("OK\r\n");
  Receive("OK\r\n");
  link_.TakeSent();
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), "RS\r\n");
  Receive("OK\r\n");
  EXPECT_EQ(view_.status, "Programming successful!");
}

TEST_F(SequenceTest, AnImageThatChangesAfterItsCheckIsNeverReportedAsDone) {
  if (!qv::test::HeldFilesCanBeChanged()) GTEST_SKIP() << qv::test::kHeldFilesStay;
  WriteSmallImages();
  ReachLoader("QV/5713 2.24\r\n", "36\r\n");
  ASSERT_EQ(engine_.State(), UpgradeState::ErasingData);
  // Cut to its S0 line while the instrument erases: a valid, empty image.
  WriteImage("Programs.hex", kS0Line);
  const bool rewritten = ImageContent("Programs.hex") == kS0Line;
  Receive("OK\r\n");
  Receive("OK\r\n");
  if (!rewritten) {
    // The system kept the writer out of the file the run holds: it is sent as checked.
    EXPECT_TRUE(view_.warnings.empty());
    EXPECT_EQ(link_.TakeSent(), "DE\r\nDP\r\n" + kS3Frame);
    return;
  }
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "Error reading " + DataPath() + ".");
  EXPECT_EQ(link_.TakeSent().find("RS\r\n"), std::string::npos);
}

// An image edited in place or cut while it is being sent: no frame that was not checked
// goes out. Each read block of the file is compared with the check's before any frame of
// it is sent, so the run ends with "Error reading" where the changed block begins.
TEST_F(SequenceTest, NoFrameOfAnImageChangedDuringItsTransferIsSentUnchecked) {
  if (!qv::test::HeldFilesCanBeChanged()) GTEST_SKIP() << qv::test::kHeldFilesStay;
  // S0, 2048 records of 32 data bytes (80 characters a line), S7: three read blocks.
  std::string image(kS0Line);
  std::vector<std::string> frames;
  std::vector<std::size_t> lineStarts;
  for (std::uint32_t record = 0; record < 2048; ++record) {
    std::vector<std::uint8_t> data(32);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(record * 31 + i);
    const std::string line = RecordLine('3', 0x00400000 + record * 32, data);
    lineStarts.push_back(image.size());
    image += line;
    std::string frame;
    for (std::size_t i = 2; i + 2 < line.size(); i += 2) {
      frame.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    frames.push_back(frame);
  }
  image += RecordLine('7', 0x00400000, {});
  // Line 1500 is record 1499: one data byte changed, its checksum put right.
  std::vector<std::uint8_t> changedData(32);
  for (std::size_t i = 0; i < changedData.size(); ++i) changedData[i] = static_cast<std::uint8_t>(1498 * 31 + i);
  changedData[5] ^= 0x40;
  std::string edited = image;
  edited.replace(lineStarts[1498], 80, RecordLine('3', 0x00400000 + 1498 * 32, changedData));
  ASSERT_EQ(edited.size(), image.size());
  // The block with line 1500 starts at 64 KiB, where record 819's line ends: 819 frames
  // were checked and are sent; not one after them.
  ASSERT_EQ(lineStarts[1498] / ImageReader::kBufferSize, 1u);
  ASSERT_EQ(lineStarts[819], ImageReader::kBufferSize);
  std::string checkedFrames;
  for (std::size_t i = 0; i < 819; ++i) checkedFrames += frames[i];

  const struct {
    const char* name;
    const char* file;
    const char* identification;
    const char* chemistry;
    std::string start;  // the erase's command and the programming's
    std::string now;    // the file once 100 frames have been acknowledged
  } cases[] = {
      {"line 1500 edited", "Programs.hex", "QV/5713 2.24\r\n", "36\r\n", "DE\r\nDP\r\n", edited},
      {"line 1500 edited", "Application.hex", "QV/5713 2.10\r\n", "37\r\n", "AE\r\nAP\r\n", edited},
      {"cut before line 1500", "Programs.hex", "QV/5713 2.24\r\n", "36\r\n", "DE\r\nDP\r\n",
       image.substr(0, lineStarts[1498])},
      {"cut before line 1500", "Application.hex", "QV/5713 2.10\r\n", "37\r\n", "AE\r\nAP\r\n",
       image.substr(0, lineStarts[1498])},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.file);
    view_.warnings.clear();
    WriteSmallImages();
    WriteImage(c.file, image);
    ReachLoader(c.identification, c.chemistry);
    Receive("OK\r\n");
    for (int i = 0; i < 100; ++i) Receive("OK\r\n");
    WriteImage(c.file, c.now);
    ASSERT_EQ(ImageContent(c.file), c.now);
    for (int i = 0; i < 3000 && engine_.IsRunning(); ++i) Receive("OK\r\n");

    // Megabytes of frames: a difference is told by its size, not printed.
    const std::string sent = link_.TakeSent();
    EXPECT_TRUE(sent == c.start + checkedFrames)
        << sent.size() << " bytes sent where the checked frames are " << (c.start + checkedFrames).size();
    const std::string path = (folder_ / c.file).string();
    EXPECT_EQ(view_.warnings, std::vector<std::string>{"Error reading " + path + "."});
    EXPECT_EQ(engine_.LastOutcome(), RunOutcome::ImageError);
    ASSERT_TRUE(engine_.RefusedImage().has_value());
    EXPECT_EQ(engine_.RefusedImage()->path, path);
    EXPECT_EQ(engine_.RefusedImage()->fault, image::ImageFault::ContentChanged);
    EXPECT_FALSE(engine_.ImageFileOpen());
  }
}

// The check keeps every due image open until its transfer has ended: an image deleted or
// replaced while the instrument erases is sent as it was checked.
TEST_F(SequenceTest, TheImagesTheCheckReadAreTheImagesThatAreSent) {
  if (!qv::test::HeldFilesCanBeChanged()) GTEST_SKIP() << qv::test::kHeldFilesStay;
  WriteSmallImages();
  const std::int64_t filesBefore = OpenFiles();
  Click();
  Receive("Ready\r\n");
  ASSERT_EQ(engine_.State(), UpgradeState::ErasingApplication);
  EXPECT_EQ(OpenFiles(), filesBefore + 2) << "both due images held from the check on";
  // Where the system refuses (Windows keeps deletes and writers out of a held file), the
  // files simply stay as they were: what is sent is the same either way.
  std::error_code refused;
  std::filesystem::remove(folder_ / "Application.hex", refused);
  std::filesystem::remove(folder_ / "Programs.hex", refused);
  WriteImage("Programs.hex", std::string(kS0Line) + "S30900002000DEADBEEF9E\r\n" +
                                 std::string(kS7Line));
  const auto opens = ImageFile::OpenedCount();
  link_.TakeSent();

  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), "AP\r\n");
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), kS3Frame);
  Receive("OK\r\n");
  Receive("Checksum OK\r\n");
  EXPECT_EQ(OpenFiles(), filesBefore + 1) << "the application image closed after its transfer";
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), std::string("\0", 1) + "DE\r\nDP\r\n");
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), kS3Frame) << "the data image as it was checked";
  Receive("OK\r\n");
  Receive("OK\r\n");
  EXPECT_EQ(link_.TakeSent(), std::string("\0", 1) + "RS\r\n");
  Receive("OK\r\n");
  EXPECT_TRUE(view_.warnings.empty());
  EXPECT_EQ(view_.status, "Programming successful!");
  EXPECT_EQ(ImageFile::OpenedCount(), opens) << "no image opened again after the check";
  EXPECT_EQ(OpenFiles(), filesBefore);
}

// Whichever way a run ends, the files its check kept open are closed with it.
TEST_F(SequenceTest, TheCheckedImagesAreClosedOnEveryWayOut) {
  const struct {
    const char* name;
    std::function<void()> end;
  } ways[] = {
      {"cancel while erasing", [this] { Click(); }},
      {"erase failed", [this] { Receive("Failed\r\n"); }},
      {"time-out while erasing", [this] { Wait(3000ms); }},
      {"cancel in the transfer", [this] { Receive("OK\r\n"); Click(); }},
      {"time-out in the transfer", [this] { Receive("OK\r\n"); Wait(1000ms); }},
      {"refused frame", [this] { Receive("OK\r\n"); Receive("OK\r\n"); Receive("Failed\r\n"); }},
      {"port switched", [this] { engine_.Reset(); }},
      {"success", [this] {
         for (const char* reply : {"OK\r\n", "OK\r\n", "OK\r\n", "Checksum OK\r\n", "OK\r\n",
                                   "OK\r\n", "OK\r\n", "OK\r\n", "OK\r\n"}) {
           Receive(reply);
         }
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    view_.warnings.clear();
    const std::int64_t filesBefore = OpenFiles();
    StartAtLoader();
    ASSERT_EQ(OpenFiles(), filesBefore + 2);
    way.end();
    EXPECT_EQ(engine_.State(), UpgradeState::Idle);
    EXPECT_EQ(OpenFiles(), filesBefore);
    EXPECT_EQ(view_.status == StatusText(Step::Succeeded), std::string(way.name) == "success");
  }
}

}  // namespace
}  // namespace qv::test
