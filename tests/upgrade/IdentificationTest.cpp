// The first steps of a run: the empty line, the model, the version, the chemistry set,
// the decision, and the switch into the loader.
#include "EngineFixture.h"

namespace qv::test {
namespace {

// One row of the decision table: the replies the instrument gives, and either the message that
// ends the run or the first erase sent to the loader.
struct Outcome {
  std::string identification;
  std::string chemistry;
  // The message that ends the run, or empty when the run goes on to program mode.
  std::string message;
  // With program mode: the first command after the loader's "Ready".
  std::string firstErase;
};

class OutcomeTable : public EngineTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(OutcomeTable, DecidesWhichAreasAreUpgraded) {
  // Both images can be opened, so any ending here comes from the instrument's replies alone.
  WriteSmallImages();
  const Outcome& row = GetParam();
  Identify(row.identification, row.chemistry);
  if (!row.message.empty()) {
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_EQ(view_.warnings[0], row.message);
    EXPECT_EQ(engine_.State(), UpgradeState::Idle);
    EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n") << "nothing is sent after \"$PID\"";
    EXPECT_FALSE(engine_.InstrumentInLoader());
    return;
  }
  EXPECT_TRUE(view_.warnings.empty());
  // "$LDR" ends in a CR without a line feed, and it goes out only when the run continues.
  EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n$LDR\r");
  EXPECT_TRUE(engine_.InstrumentInLoader());
  // After "$LDR" the engine waits kLoaderStartWait, then sends an empty line to ask for the
  // loader.
  Wait(protocol::kLoaderStartWait);
  EXPECT_EQ(link_.TakeSent(), "\r\n");
  Receive("Ready\r\n");
  EXPECT_EQ(link_.TakeSent(), row.firstErase);
}

// Below 1.00 the factory is needed. From 1.00 to 2.23 the first erase is AE whatever the chemistry
// set. At 2.24, set 36 gives DE and set 37 needs nothing. 3.05 with -1 also gives DE.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutcomeTable,
    ::testing::Values(
        Outcome{"QV/5713 0.99\r\n", "36\r\n", "This instrument requires a factory upgrade.", ""},
        Outcome{"QV/5713 0.99\r\n", "37\r\n", "This instrument requires a factory upgrade.", ""},
        Outcome{"QV/5713 1.00\r\n", "36\r\n", "", "AE\r\n"},
        Outcome{"QV/5713 1.00\r\n", "37\r\n", "", "AE\r\n"},
        Outcome{"QV/5713 2.23\r\n", "36\r\n", "", "AE\r\n"},
        Outcome{"QV/5713 2.23\r\n", "37\r\n", "", "AE\r\n"},
        Outcome{"QV/5713 2.24\r\n", "36\r\n", "", "DE\r\n"},
        Outcome{"QV/5713 2.24\r\n", "37\r\n", "This instrument does not require an upgrade.", ""},
        Outcome{"QV/5713 3.05\r\n", "-1\r\n", "", "DE\r\n"}));

TEST_F(EngineTest, TheLoaderAlreadyRunningGoesStraightToErasingBothAreas) {
  WriteSmallImages();
  Click();
  link_.TakeSent();
  // "Ready" in answer to the opening empty line means the loader already runs: identification is
  // skipped, and version and chemistry set stay 0.
  Receive("Ready\r\n");
  EXPECT_EQ(link_.TakeSent(), "AE\r\n") << "no IID, $PID or $LDR";
  EXPECT_EQ(engine_.State(), UpgradeState::ErasingApplication);
  EXPECT_EQ(engine_.InstrumentVersion(), 0);
  EXPECT_EQ(engine_.ChemistrySetNumber(), 0);
  EXPECT_TRUE(engine_.InstrumentInLoader()) << "found there: it waits there if the run fails";
}

struct IdentificationCase {
  std::string reply;
  // The version field is only compared when the model check passes.
  std::int32_t version;  // -1: the model check fails
};

class IdentificationReply : public EngineTest,
                            public ::testing::WithParamInterface<IdentificationCase> {};

// The version the rows give fits reading four characters back from the line end: the first is the
// major digit, the second is skipped, and the last two are the minor part. So "2.24" gives 224 and
// "5713" gives 5 and 13, which is 513.
TEST_P(IdentificationReply, GivesTheVersionOrRefusesTheModel) {
  Click();
  Receive("?\r\n");
  link_.TakeSent();
  // The model must open the reply and match in case: "qv/5713", "QV/571" and an echoed "IID" line
  // ahead of it all fail.
  Receive(GetParam().reply);
  if (GetParam().version < 0) {
    ASSERT_EQ(view_.warnings.size(), 1u);
    EXPECT_EQ(view_.warnings[0], "The instrument is not a QV/5713.");
    EXPECT_EQ(engine_.State(), UpgradeState::Idle);
    EXPECT_EQ(link_.TakeSent(), "");
    return;
  }
  EXPECT_EQ(engine_.InstrumentVersion(), GetParam().version);
  // "$PID" follows even when the version came out 0, so a bad minor part gives no message at this
  // step.
  EXPECT_EQ(link_.TakeSent(), "$PID\r\n") << "the chemistry set is asked in every case";
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingChemistrySet);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, IdentificationReply,
    ::testing::Values(IdentificationCase{"QV/5713 2.24\r\n", 224},
                      IdentificationCase{"QV/5713 V3.05\r\n", 305},
                      IdentificationCase{"QV/5713 firmware 1.05\r\n", 105},
                      IdentificationCase{"QV/57132x24\r\n", 224},
                      // The minor part is not a number: version 0, no message yet.
                      IdentificationCase{"QV/5713 2.a4\r\n", 0},
                      // The version is read by position from the end, whatever stands there.
                      IdentificationCase{"QV/5713\r\n", 513},
                      IdentificationCase{"qv/5713 2.24\r\n", -1},
                      IdentificationCase{"QV/571\r\n", -1},
                      IdentificationCase{"\r\n", -1},
                      // An echo of the command ahead of the reply spoils the model.
                      IdentificationCase{"IID\r\nQV/5713 2.24\r\n", -1}));

TEST_F(EngineTest, AVersionThatDoesNotConvertEndsWithTheFactoryUpgradeMessage) {
  // "2.a4" yields version 0, which the decision treats like a version below 1.00.
  Identify("QV/5713 2.a4\r\n", "36\r\n");
  EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n");
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], "This instrument requires a factory upgrade.");
}

struct ChemistryCase {
  std::string reply;
  std::int32_t number;
};

class ChemistryReply : public EngineTest, public ::testing::WithParamInterface<ChemistryCase> {};

TEST_P(ChemistryReply, GivesTheChemistrySetNumber) {
  // Version 2.24 lets the run reach the chemistry set step, whatever number comes back.
  Identify("QV/5713 2.24\r\n", GetParam().reply);
  EXPECT_EQ(engine_.ChemistrySetNumber(), GetParam().number);
}

// A leading space is accepted, a trailing one gives 0, and "$25" gives 37, the value of 25 read as
// hexadecimal. Empty lines and letters give 0.
INSTANTIATE_TEST_SUITE_P(Replies, ChemistryReply,
                         ::testing::Values(ChemistryCase{"37\r\n", 37}, ChemistryCase{" 37\r\n", 37},
                                           ChemistryCase{"37 \r\n", 0}, ChemistryCase{"$25\r\n", 37},
                                           ChemistryCase{"\r\n", 0}, ChemistryCase{"\n", 0},
                                           ChemistryCase{"x\r\n", 0}));

TEST_F(EngineTest, TheApplicationPromptSplitOverTwoEventsIsRecognisedAtTheSecond) {
  Click();
  link_.TakeSent();
  // "?\r" alone is kept; the line feed in the next event completes the prompt.
  Receive("?\r");
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument);
  Receive("\n");
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingModel);
  EXPECT_EQ(link_.TakeSent(), "IID\r\n");
}

TEST_F(EngineTest, AnUnexpectedLineWhileCheckingForTheInstrumentEndsByTheTimeOut) {
  Click();
  // Both lines pile up in the buffer, so the prompt can no longer match and only the time-out ends
  // the run.
  Receive("Hello\r\n");
  Receive("?\r\n");
  EXPECT_EQ(engine_.ReplyBuffer(), "Hello\r\n?\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::CheckingForInstrument);
  Wait(3000ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], NoConnectionMessage());
}

TEST_F(EngineTest, TheLoaderIsGivenItsTimeAndThenAskedWithAnEmptyLine) {
  WriteSmallImages();
  // Version 2.10 with set 36 makes both images due, so the run switches to program mode.
  Identify("QV/5713 2.10\r\n", "36\r\n");
  ASSERT_EQ(engine_.State(), UpgradeState::SwitchingToProgramMode);
  EXPECT_EQ(view_.status, "Switching to program mode...");
  link_.TakeSent();
  // The start wait is 3000 ms here: 2999 ms sends nothing, and the last millisecond sends the
  // empty line.
  Wait(2999ms);
  EXPECT_EQ(link_.TakeSent(), "");
  Wait(1ms);
  EXPECT_EQ(link_.TakeSent(), "\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::AwaitingLoader);
  EXPECT_EQ(view_.status, "Switching to program mode...") << "the status stays";
  EXPECT_TRUE(timer_.active);
  // "Ready" arrives 1 ms before the 3000 ms window that follows the empty line closes.
  Wait(2999ms);
  Receive("Ready\r\n");
  EXPECT_EQ(link_.TakeSent(), "AE\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::ErasingApplication);
}

TEST_F(EngineTest, BytesWhileTheLoaderStartsRestartTheWaitAndSpoilItsReady) {
  WriteSmallImages();
  Identify("QV/5713 2.10\r\n", "36\r\n");
  link_.TakeSent();
  Wait(2000ms);
  // Bytes during the start wait stay unread but restart the wait, so 2999 ms after them still
  // sends nothing.
  Receive("boot\r\n");
  EXPECT_EQ(link_.input.size(), 6u) << "nothing is read while the loader starts";
  Wait(2999ms);
  EXPECT_EQ(link_.TakeSent(), "") << "the wait started again from the last byte";
  Wait(1ms);
  EXPECT_EQ(link_.TakeSent(), "\r\n");
  Receive("Ready\r\n");
  // The boot text stays ahead of "Ready", so the buffer is no bare "Ready" and the loader is never
  // recognised.
  EXPECT_EQ(engine_.ReplyBuffer(), "boot\r\nReady\r\n");
  EXPECT_EQ(link_.TakeSent(), "");
  Wait(3000ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(view_.warnings[0], NoConnectionMessage());
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

TEST_F(EngineTest, NoReadyFromTheLoaderEndsWithTheNoConnectionMessage) {
  WriteSmallImages();
  Identify("QV/5713 2.10\r\n", "36\r\n");
  Wait(3000ms);
  ASSERT_EQ(engine_.State(), UpgradeState::AwaitingLoader);
  // The application's "?" after the empty line is not "Ready"; the run waits out the window and
  // ends.
  Receive("?\r\n");
  Wait(3000ms);
  ASSERT_EQ(view_.warnings.size(), 1u);
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// ---- Identification only ------------------------------------------------------------

struct IdentityCase {
  const char* name;
  std::string identification;  // empty: the loader answers the first question
  std::string chemistry;
  // factory, applicationDue and dataDue are the flags the reported identity must carry.
  bool factory;
  bool applicationDue;
  bool dataDue;
};

class IdentifyOnly : public EngineTest, public ::testing::WithParamInterface<IdentityCase> {};

// What an upgrade would do is reported, and nothing that would change the instrument is
// sent: no "$LDR", no erase, whatever the instrument needs.
TEST_P(IdentifyOnly, ReportsWhatAnUpgradeWouldDoAndSendsNothingMore) {
  const IdentityCase& c = GetParam();
  // Set before Start, so the run ends once the identity is reported, with no "$LDR" and no erase.
  engine_.SetIdentifyOnly(true);
  if (c.identification.empty()) {
    Click();
    Receive("Ready\r\n");
  } else {
    Identify(c.identification, c.chemistry);
  }
  const std::string sent = link_.TakeSent();
  EXPECT_EQ(sent, c.identification.empty() ? "\r\n" : "\r\nIID\r\n$PID\r\n");
  EXPECT_EQ(engine_.State(), UpgradeState::Idle);
  EXPECT_TRUE(view_.warnings.empty()) << view_.warnings.front();
  EXPECT_EQ(view_.outcomes, std::vector<RunOutcome>{RunOutcome::Identified});
  ASSERT_EQ(view_.identities.size(), 1u);
  const InstrumentIdentity& identity = view_.identities[0];
  // inLoader is true only in the row that found the loader already running.
  EXPECT_EQ(identity.inLoader, c.identification.empty());
  if (!c.identification.empty()) {
    // The reported reply is the identification line without its CR and LF.
    EXPECT_EQ(identity.reply + "\r\n", c.identification);
  }
  EXPECT_EQ(identity.factoryUpgradeRequired, c.factory);
  EXPECT_EQ(identity.applicationDue, c.applicationDue);
  EXPECT_EQ(identity.dataDue, c.dataDue);
  // Ten seconds span several reply windows; nothing may be sent after the run, whatever timer is
  // left.
  Wait(10s);
  EXPECT_EQ(link_.TakeSent(), "") << "nothing after the run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifyOnly,
    ::testing::Values(IdentityCase{"BothDue", "QV/5713 2.10\r\n", "36\r\n", false, true, true},
                      IdentityCase{"ApplicationDue", "QV/5713 2.10\r\n", "37\r\n", false, true, false},
                      IdentityCase{"DataDue", "QV/5713 2.24\r\n", "36\r\n", false, false, true},
                      IdentityCase{"Current", "QV/5713 2.24\r\n", "37\r\n", false, false, false},
                      IdentityCase{"Factory", "QV/5713 0.99\r\n", "36\r\n", true, false, false},
                      IdentityCase{"InItsLoader", "", "", false, true, true}),
    [](const ::testing::TestParamInfo<IdentityCase>& c) { return std::string(c.param.name); });

TEST_F(EngineTest, AnUpgradeReportsTheIdentityBeforeItSwitchesToTheLoader) {
  WriteSmallImages();
  Identify("QV/5713 2.10\r\n", "37\r\n");
  ASSERT_EQ(view_.identities.size(), 1u);
  // A normal run reports the identity too: 2.10 becomes 210, and set 37 makes only the application
  // due.
  EXPECT_EQ(view_.identities[0].version, 210);
  EXPECT_EQ(view_.identities[0].chemistrySet, 37);
  EXPECT_TRUE(view_.identities[0].applicationDue);
  EXPECT_FALSE(view_.identities[0].dataDue);
  EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n$LDR\r") << "the run goes on as before";
}

TEST_F(EngineTest, IdentificationOnlyStillRefusesAnotherModel) {
  engine_.SetIdentifyOnly(true);
  Click();
  Receive("?\r\n");
  Receive("QV/5714 2.24\r\n");
  // A wrong model ends the run with WrongModel before any identity exists to report.
  EXPECT_EQ(view_.outcomes, std::vector<RunOutcome>{RunOutcome::WrongModel});
  EXPECT_TRUE(view_.identities.empty());
}

// The line goes away while the images are checked: "$LDR" cannot leave, so the instrument
// is still in its application and nobody may be told it waits in its loader.
TEST_F(EngineTest, TheLoaderMarkWaitsForTheSwitchCommandToLeave) {
  WriteSmallImages();
  checker_.hold = true;
  Identify("QV/5713 2.10\r\n", "36\r\n");
  link_.SetOpen(false);
  // The held check lets the link close first; Finish then tries to send "$LDR", and the link's
  // error comes out through the checker's call.
  EXPECT_THROW(checker_.Finish(), SerialError);
  EXPECT_EQ(link_.TakeSent(), "\r\nIID\r\n$PID\r\n");
  // The loader mark is still false, since it is set only after "$LDR" has been sent.
  EXPECT_FALSE(engine_.InstrumentInLoader());
}

}  // namespace
}  // namespace qv::test
