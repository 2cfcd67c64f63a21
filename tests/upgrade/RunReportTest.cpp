// The run's report: what answered, the identification as received, what was due and done,
// what the port took of each image, and in what state the instrument was left.
#include <string>
#include <string_view>
#include <vector>

#include "EngineFixture.h"
#include "upgrade/RunReport.h"

namespace qv::test {
namespace {

using namespace std::string_literals;

class RunReportTest : public EngineTest {
 protected:
  const RunReport& Report() const {
    EXPECT_EQ(view_.reports.size(), 1u);
    return view_.reports.back();
  }
  // From a loader that answered "Ready" to the reset's acknowledgement, both small images.
  void UpgradeBothAreas() {
    Receive("\x8A\r\n*\r\nOK\r\n");  // AE
    Receive("OK\r\n");               // AP: the frame
    Receive("OK\r\n");               // the end byte
    Receive("Checksum OK\r\n");      // DE
    Receive("\x85\r\nOK\r\n");       // DP
    Receive("OK\r\n");               // the frame
    Receive("OK\r\n");               // the end byte
    Receive("OK\r\n");               // RS
    Receive("OK\r\n");
  }
};

TEST_F(RunReportTest, AnUpgradeReportsWhatWasFoundSentAndDone) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.10\r\n", "36\r\n");
  UpgradeBothAreas();
  ASSERT_EQ(engine_.LastOutcome(), RunOutcome::Succeeded);
  const RunReport& report = Report();
  EXPECT_EQ(report.outcome, RunOutcome::Succeeded);
  EXPECT_TRUE(report.answered);
  EXPECT_EQ(report.identification, "QV/5713 2.10");
  ASSERT_TRUE(report.identity);
  EXPECT_EQ(report.identity->version, 210);
  EXPECT_EQ(report.identity->chemistrySet, 36);
  EXPECT_TRUE(report.due.application && report.due.data);
  EXPECT_TRUE(report.done.application && report.done.data);
  // A frame of ten bytes and an end byte to each area.
  EXPECT_EQ(report.SentTo(Area::Application).bytes, 11);
  EXPECT_EQ(report.SentTo(Area::Application).records, 1u);
  EXPECT_EQ(report.SentTo(Area::Data).bytes, 11);
  EXPECT_EQ(report.SentTo(Area::Data).records, 1u);
  EXPECT_FALSE(report.leftInLoader);
  EXPECT_FALSE(report.refusedImage);
  EXPECT_EQ(engine_.LastReport()->BytesSent(), 22);
}

struct ReceivedCase {
  const char* name;
  std::string reply;     // as the instrument sends it, CR LF included
  std::string kept;      // the report's identification
  RunOutcome outcome;    // after the chemistry set 37 (or the refusal)
};
void PrintTo(const ReceivedCase& c, std::ostream* out) { *out << c.name; }

class IdentificationReceivedTest : public RunReportTest,
                                   public ::testing::WithParamInterface<ReceivedCase> {};

// The reply is kept byte for byte, whatever it holds and whichever model sent it; the line
// rule itself still drops a NUL.
TEST_P(IdentificationReceivedTest, IsKeptByteForByte) {
  const ReceivedCase& c = GetParam();
  Identify(c.reply, "37\r\n");
  ASSERT_EQ(engine_.LastOutcome(), c.outcome);
  EXPECT_EQ(Report().identification, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, IdentificationReceivedTest,
    ::testing::Values(
        ReceivedCase{"Plain", "QV/5713 2.24\r\n", "QV/5713 2.24", RunOutcome::NothingToUpgrade},
        ReceivedCase{"WithANul", "QV/5713\0 2.24\r\n"s, "QV/5713\0 2.24"s, RunOutcome::NothingToUpgrade},
        ReceivedCase{"NotUtf8", "QV/5713 \xFF\xFE 2.24\r\n", "QV/5713 \xFF\xFE 2.24",
                     RunOutcome::NothingToUpgrade},
        ReceivedCase{"AnotherModel", "XY/1234 1.00\r\n", "XY/1234 1.00", RunOutcome::WrongModel}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RunReportTest, SilenceAnswersNothingAndIdentifiesNothing) {
  Click();
  Wait(protocol::kReplyWindow);
  ASSERT_EQ(engine_.LastOutcome(), RunOutcome::NoConnection);
  EXPECT_FALSE(Report().answered);
  EXPECT_FALSE(Report().identification);
  EXPECT_FALSE(Report().identity);
}

// What the port's driver never took (a far end that reads nothing, bytes dropped by a stop)
// is not counted as sent; once the port has taken it after all, it is.
TEST_F(RunReportTest, AFrameThePortHasNotTakenIsNotCounted) {
  WriteSmallImages();
  ReachLoader("QV/5713 2.10\r\n", "36\r\n");
  Receive("\x8A\r\n*\r\nOK\r\n");
  link_.untaken = 4;  // from here on, the last four bytes queued wait for the driver
  Receive("OK\r\n");
  ASSERT_EQ(link_.TakeSent(), "AE\r\nAP\r\n" + kS3Frame);
  Click();  // Cancel
  ASSERT_EQ(engine_.LastOutcome(), RunOutcome::Cancelled);
  EXPECT_EQ(Report().SentTo(Area::Application).bytes, 0);
  EXPECT_EQ(Report().SentTo(Area::Application).records, 0u);
  EXPECT_TRUE(Report().leftInLoader) << "cancelled after the loader switch";

  link_.untaken = 0;
  engine_.SettleReport();
  EXPECT_EQ(engine_.LastReport()->SentTo(Area::Application).bytes, 10);
  EXPECT_EQ(engine_.LastReport()->SentTo(Area::Application).records, 1u);
}

TEST_F(RunReportTest, ARefusedImageIsNamedWithItsFaultAndLine) {
  WriteImage("Application.hex", kSmallImage);
  WriteImage("Programs.hex", std::string(kS0Line) + "S3090001000001020304EC\r\n" + std::string(kS7Line));
  Identify("QV/5713 2.10\r\n", "36\r\n");
  ASSERT_EQ(engine_.LastOutcome(), RunOutcome::ImageError);
  const RunReport& report = Report();
  ASSERT_TRUE(report.refusedImage);
  EXPECT_EQ(report.refusedImage->fault, image::ImageFault::Checksum);
  EXPECT_EQ(report.refusedImage->line, 2u);
  EXPECT_TRUE(report.due.application && report.due.data);
  EXPECT_FALSE(report.done.application || report.done.data);
  EXPECT_FALSE(report.leftInLoader) << "refused before the loader switch";
}

}  // namespace
}  // namespace qv::test
