// The headless front end over a scripted instrument: what it prints, and the exit codes.
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console/ConsoleView.h"
#include "console/ExitCodes.h"
#include "console/HeadlessRun.h"
#include "console/ImageCheckReport.h"
#include "PortEnvironment.h"

namespace qv::app::test {
namespace {

// A port with an instrument behind it that answers each command from a script, one event
// loop turn later, as a real line would.
class ScriptedPort final : public ComPort {
 public:
  std::map<std::string, std::string> answers;
  bool exists = true;
  int sendsBeforeFailure = -1;  // >= 0: the port fails after this many sends
  std::string sent;
  int closes = 0;

  void SetComNumber(std::uint16_t number) override { number_ = number; }
  std::uint16_t ComNumber() const override { return number_; }
  void SetDevice(const std::string& device) override { device_ = device; }
  std::string DeviceName() const override {
    return device_.empty() ? "/dev/scripted" + std::to_string(number_) : device_;
  }
  void Open() override {
    const bool named = device_ == "/dev/scripted1";
    if (!exists || (number_ != 1 && !named)) throw SerialError(SerialErrorKind::Missing);
    open_ = true;
  }
  void Close() override {
    if (open_) ++closes;
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  void SetTriggerAvail(TriggerAvailHandler handler) override { handler_ = std::move(handler); }
  void PutString(std::string_view text) override {
    if (!open_) throw SerialError(SerialErrorKind::NotOpen);
    if (sendsBeforeFailure == 0) throw SerialError(SerialErrorKind::DeviceGone, "Input/output error");
    if (sendsBeforeFailure > 0) --sendsBeforeFailure;
    sent.append(text);
    const auto answer = answers.find(std::string(text));
    if (answer == answers.end()) return;
    const std::string reply = answer->second;
    QTimer::singleShot(0, [this, reply] {
      input_.insert(input_.end(), reply.begin(), reply.end());
      if (handler_) handler_(static_cast<std::uint16_t>(input_.size()));
    });
  }
  void PutChar(std::uint8_t byte) override { PutString(std::string(1, static_cast<char>(byte))); }
  std::size_t InCount() const override { return input_.size(); }
  std::uint8_t GetChar() override {
    const auto c = static_cast<std::uint8_t>(input_.front());
    input_.pop_front();
    return c;
  }
  void FlushOutBuffer() override {}
  void FlushInBuffer() override { input_.clear(); }
  // Every byte is taken at once.
  std::uint64_t Unaccepted() const override { return 0; }

 private:
  std::uint16_t number_ = 0;
  std::string device_;
  bool open_ = false;
  std::deque<char> input_;
  TriggerAvailHandler handler_;
};

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

LaunchOptions Headless() {
  LaunchOptions options;
  options.mode = LaunchMode::Headless;
  return options;
}

Outcome RunWith(ScriptedPort& port, LaunchOptions options = Headless()) {
  std::ostringstream out;
  std::ostringstream err;
  const int exitCode = RunHeadless(options, port, out, err, false);
  return {exitCode, out.str(), err.str()};
}

TEST(HeadlessRunTest, AnInstrumentOfAnotherModelEndsWithItsMessageAndExitOne) {
  ScriptedPort port;
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5800 2.24\r\n"}};
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "Checking for instrument...\nChecking instrument model...\n");
  EXPECT_EQ(outcome.err, "warning: The instrument is not a QV/5713.\n");
  EXPECT_FALSE(port.IsOpen());
}

TEST(HeadlessRunTest, AnInstrumentThatNeedsNoUpgradeIsNoSuccess) {
  ScriptedPort port;
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5713 2.24\r\n"}, {"$PID\r\n", "37\r\n"}};
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err, "warning: This instrument does not require an upgrade.\n");
  EXPECT_EQ(port.sent, "\r\nIID\r\n$PID\r\n");
}

TEST(HeadlessRunTest, NoPortThatOpensIsExitTwo) {
  ScriptedPort port;
  port.exists = false;
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 2);
  std::string missing = "error: No serial ports are available.\n";
  for (int n = 1; n <= 8; ++n) {
    missing += "note: port " + std::to_string(n) + " (" + qv::test::NowherePath(n) + "): missing\n";
  }
  EXPECT_EQ(outcome.err, missing) << "each port, and why it was not taken";
  EXPECT_EQ(outcome.out, "");

  LaunchOptions options = Headless();
  options.port = PortChoice{4, ""};
  const Outcome named = RunWith(port, options);
  EXPECT_EQ(named.exitCode, 2);
  EXPECT_EQ(named.err, "error: port 4 (/dev/scripted4): ie_BadId - Specified comport doesn't exist\n");

  LaunchOptions device = Headless();
  device.port = PortChoice{0, "/dev/ttyNothing"};
  const Outcome byName = RunWith(port, device);
  EXPECT_EQ(byName.exitCode, 2);
  EXPECT_EQ(byName.err, "error: /dev/ttyNothing: ie_BadId - Specified comport doesn't exist\n");
}

TEST(HeadlessRunTest, APortThatFailsMidRunEndsTheRunWithItsError) {
  ScriptedPort port;
  port.answers = {{"\r\n", "?\r\n"}};
  port.sendsBeforeFailure = 1;
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "error: port 1 (/dev/scripted1): Input/output error\n");
  EXPECT_FALSE(port.IsOpen()) << "the port is closed on the way out";
}

TEST(HeadlessRunTest, EachOutcomeHasItsExitCode) {
  const std::pair<RunOutcome, int> table[] = {
      {RunOutcome::Succeeded, 0},        {RunOutcome::NothingToUpgrade, 3},
      {RunOutcome::Identified, 0},
      {RunOutcome::WrongModel, 1},       {RunOutcome::FactoryUpgradeRequired, 1},
      {RunOutcome::ImageError, 1},       {RunOutcome::NoConnection, 1},
      {RunOutcome::InstrumentFailed, 1}, {RunOutcome::Cancelled, 1},
      {RunOutcome::SerialError, 1},
  };
  for (const auto& [outcome, code] : table) EXPECT_EQ(ExitCodeFor(outcome), code) << RunOutcomeName(outcome);
}

TEST(HeadlessRunTest, TheTraceHoldsEveryByteBothWays) {
  const auto trace = std::filesystem::temp_directory_path() / "qv5713-headless-trace.txt";
  ScriptedPort port;
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "XX\r\n"}};
  LaunchOptions options = Headless();
  options.traceFile = trace.string();
  ASSERT_EQ(RunWith(port, options).exitCode, 1);
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  for (const char* expected : {"TX  0D 0A  |..|", "RX  3F 0D 0A  |?..|", "TX  49 49 44 0D 0A  |IID..|",
                               "RX  58 58 0D 0A  |XX..|"}) {
    EXPECT_NE(text.str().find(expected), std::string::npos) << expected << "\n" << text.str();
  }
  std::filesystem::remove(trace);
}

TEST(ConsoleViewTest, PrintsEachNewStatusOnceAndMessagesAsLines) {
  std::ostringstream out;
  std::ostringstream err;
  ConsoleView view(out, err, false);
  view.ShowIdle();
  view.SetStatus(Step::CheckingForInstrument);
  view.SetStatus(Step::CheckingForInstrument);
  view.ShowWarning("No connection to instrument.\r\n\r\n1. Check instrument power.\r\n4. Try again.");
  EXPECT_EQ(out.str(), "Checking for instrument...\n");
  EXPECT_EQ(err.str(),
            "warning: No connection to instrument.\nwarning: 1. Check instrument power.\n"
            "warning: 4. Try again.\n")
      << "every line tagged, the blank one left out";
}

TEST(ConsoleViewTest, DrawsProgressOnlyWhenAskedAndClearsItBeforeALine) {
  std::ostringstream out;
  std::ostringstream err;
  ConsoleView view(out, err, true);
  view.SetProgress(5, 10);
  EXPECT_NE(err.str().find("] 50%"), std::string::npos);
  view.SetStatus(Step::VerifyingApplication);
  view.ShowWarning("x");
  EXPECT_EQ(err.str().substr(err.str().rfind('\r') + 1), "warning: x\n");
}

// A clock the test moves.
struct TestClock {
  ConsoleView::Clock::time_point now{};
  ConsoleView::NowFunction Function() {
    return [this] { return now; };
  }
};

TEST(ConsoleViewTest, WithoutATerminalProgressIsAPlainLineEveryTenthOrFiveSeconds) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  ConsoleView view(out, err, ConsoleStyle{false, false, Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::ProgrammingApplication);
  for (int percent = 1; percent <= 25; ++percent) {
    view.Sent(qv::Area::Application, 38, true);
    view.SetProgress(percent, 100);
  }
  clock.now += std::chrono::seconds(6);
  view.SetProgress(26, 100);
  view.SetProgress(27, 100);
  EXPECT_EQ(out.str(),
            "Upgrading instrument software...\n"
            "  10%  380 bytes, 10 records  0:00\n"
            "  20%  760 bytes, 20 records  0:00\n"
            "  26%  950 bytes, 25 records  0:06\n");
  EXPECT_EQ(err.str(), "") << "no bar on what is no terminal";
}

TEST(ConsoleViewTest, TheBarShowsBytesRecordsElapsedAndTimeLeft) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  ConsoleView view(out, err, ConsoleStyle{true, false, Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::ProgrammingData);
  for (int i = 0; i < 40; ++i) view.Sent(qv::Area::Data, 38, true);
  clock.now += std::chrono::seconds(10);
  view.SetProgress(40, 100);
  const std::string bar = err.str().substr(err.str().rfind('\r') + 1);
  EXPECT_EQ(bar.substr(0, bar.find_last_not_of(' ') + 1),
            "[############..................] 40%  1520 bytes, 40 records  0:10, 0:15 left");
}

TEST(ConsoleViewTest, QuietShowsOnlyWarningsAndErrors) {
  std::ostringstream out;
  std::ostringstream err;
  ConsoleView view(out, err, ConsoleStyle{false, false, Verbosity::Quiet});
  view.SetStatus(Step::CheckingForInstrument);
  view.Identified(qv::InstrumentIdentity{false, "QV/5713 2.10", 210, 36, false, true, true});
  view.SetProgress(50, 100);
  view.RunEnded(qv::RunOutcome::Succeeded);
  view.ShowWarning("w");
  view.Error("e");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "warning: w\nerror: e\n");
}

TEST(ConsoleViewTest, JsonLinesCarryEveryEventAndEndInTheResult) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  ConsoleView view(out, err, ConsoleStyle{false, true, Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::CheckingForInstrument);
  view.Identified(qv::InstrumentIdentity{false, "QV/5713 \"2.10\"", 210, 36, false, true, false});
  view.SetStatus(Step::ProgrammingApplication);
  view.Sent(qv::Area::Application, 38, true);
  view.SetProgress(1, 100);
  view.ShowWarning("Failed to program application.");
  clock.now += std::chrono::milliseconds(2500);
  view.Result("InstrumentFailed", 1);
  EXPECT_EQ(out.str(),
            "{\"event\":\"status\",\"text\":\"Checking for instrument...\",\"time_s\":0.000}\n"
            "{\"event\":\"identity\",\"in_loader\":false,\"reply\":\"QV/5713 \\\"2.10\\\"\","
            "\"version\":\"2.10\",\"chemistry_set\":36,\"factory_upgrade_required\":false,"
            "\"application_due\":true,\"chemistry_set_due\":false}\n"
            "{\"event\":\"status\",\"text\":\"Upgrading instrument software...\",\"time_s\":0.000}\n"
            "{\"event\":\"progress\",\"step\":\"Upgrading instrument software...\",\"percent\":1,"
            "\"position\":1,\"maximum\":100,\"area\":\"application\",\"bytes\":38,\"records\":1,"
            "\"elapsed_s\":0.000}\n"
            "{\"event\":\"message\",\"level\":\"warning\",\"text\":\"Failed to program application.\"}\n"
            "{\"event\":\"result\",\"outcome\":\"InstrumentFailed\",\"exit_code\":1,\"bytes_sent\":38,"
            "\"application_bytes\":38,\"application_records\":1,\"data_bytes\":0,\"data_records\":0,"
            "\"duration_s\":2.500}\n");
  EXPECT_EQ(err.str(), "warning: Failed to program application.\n") << "messages go to stderr as well";
}

TEST(ConsoleViewTest, ASuccessIsSummedUpAfterItsStatus) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  ConsoleView view(out, err, ConsoleStyle{false, false, Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::ProgrammingApplication);
  for (int i = 0; i < 100; ++i) view.Sent(qv::Area::Application, 1024, true);
  view.Sent(qv::Area::Application, 1, false);
  view.SetStatus(Step::ProgrammingData);
  for (int i = 0; i < 50; ++i) view.Sent(qv::Area::Data, 1024, true);
  view.SetStatus(Step::Succeeded);
  clock.now += std::chrono::seconds(10);
  view.RunEnded(qv::RunOutcome::Succeeded);
  EXPECT_EQ(out.str(),
            "Upgrading instrument software...\nUpgrading chemistries...\nProgramming successful!\n"
            "Sent: application 102401 bytes in 100 records, chemistry set 51200 bytes in 50 records; "
            "10.0 s, 15.0 KiB/s\n");
}

TEST(ConsoleViewTest, VerboseSaysHowLongEachStepTookAndWhatItSent) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  ConsoleView view(out, err, ConsoleStyle{false, false, Verbosity::Verbose}, clock.Function());
  view.SetStatus(Step::ErasingApplication);
  clock.now += std::chrono::milliseconds(1500);
  view.SetStatus(Step::ProgrammingApplication);
  view.Sent(qv::Area::Application, 38, true);
  view.Sent(qv::Area::Application, 38, true);
  clock.now += std::chrono::seconds(2);
  view.SetStatus(Step::VerifyingApplication);
  view.Sent(qv::Area::Application, 1, false);
  clock.now += std::chrono::seconds(1);
  view.SetStatus(Step::ErasingData);
  EXPECT_EQ(out.str(),
            "Erasing instrument software...\n  (1.5 s)\n"
            "Upgrading instrument software...\n  (2.0 s, application 76 bytes, 2 records)\n"
            "Verifying checksum...\n  (1.0 s, application 77 bytes, 2 records)\n"
            "Erasing old chemistries...\n");
}

TEST(ConsoleViewTest, IdentitySaysWhatTheUpgradeDoes) {
  EXPECT_EQ(IdentityText(qv::InstrumentIdentity{false, "QV/5713 2.10", 210, 36, false, true, true}),
            "QV/5713 2.10: software 2.10, chemistry set 36; application due (current: 2.24), "
            "chemistry set due (current: 37)");
  EXPECT_EQ(IdentityText(qv::InstrumentIdentity{false, "QV/5713 2.24", 224, 37, false, false, false}),
            "QV/5713 2.24: software 2.24, chemistry set 37; application current (current: 2.24), "
            "chemistry set current (current: 37); nothing to upgrade");
  EXPECT_EQ(IdentityText(qv::InstrumentIdentity{false, "QV/5713 0.99\x1b[2J", 99, 12, true, false, false}),
            "QV/5713 0.99?[2J: software 0.99, chemistry set 12; software below 1.00 needs a factory "
            "upgrade")
      << "nothing from the line drives the terminal";
  EXPECT_EQ(IdentityText(qv::InstrumentIdentity{true, "", 0, 0, false, true, true}).rfind(
                "instrument in its loader (an earlier upgrade did not finish)", 0),
            0u);
}

class ImageCheckReport : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / "qv5713-check-report";
    std::filesystem::create_directories(folder_);
    Write("Application.hex", "S0050000414277\r\nS3090001000001020304EB\r\nS70500010000F9\r\n");
    Write("Programs.hex", "S0050000414277\r\nS3090001000001020304EB\r\nS70500010000F9\r\n");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::filesystem::path folder_;
};

TEST_F(ImageCheckReport, SummarisesGoodImagesAndNamesTheFirstProblemOfBadOnes) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunImageCheck(folder_.string(), out, err), 0);
  const std::string app = (folder_ / "Application.hex").string();
  const std::string data = (folder_ / "Programs.hex").string();
  // sha256sum of the three lines.
  const std::string summary =
      ": 56 bytes, 1 records, addresses 0x00010000-0x00010003, SHA-256 "
      "4d3358045912d4c999c02e5b88a6d6065e8fe67ef15d63e4339e28013377ce36\n";
  EXPECT_EQ(out.str(), app + summary + data + summary);
  EXPECT_EQ(err.str(), "");

  Write("Programs.hex", "S3090001000001020304EB\r\n");
  std::ostringstream out2;
  std::ostringstream err2;
  EXPECT_EQ(RunImageCheck(folder_.string(), out2, err2), 1);
  EXPECT_EQ(err2.str(), "warning: " + data + " is not a valid Motorola S-record hex file.\n" +
                            "note: " + data + ", line 1: the first line is not an S0 record\n");
  EXPECT_EQ(out2.str(), app + summary);
}

}  // namespace
}  // namespace qv::app::test
