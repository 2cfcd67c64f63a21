// The headless front end over a scripted instrument: what it prints, and the exit codes.
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console/HeadlessRun.h"
#include "PortEnvironment.h"

namespace qv::app::test {
namespace {

// A port with an instrument behind it that answers each command from a script, one event
// loop turn later, as a real line would.
class ScriptedPort final : public ComPort {
 public:
  // Each key is the whole text of one PutString call; a send that matches no key gets no reply.
  std::map<std::string, std::string> answers;
  // When false, every Open fails as missing, whatever the number or device.
  bool exists = true;
  int sendsBeforeFailure = -1;  // >= 0: the port fails after this many sends
  // Every byte sent, in order, including those that got no reply.
  std::string sent;
  // Counts only Close calls made while the port was open.
  int closes = 0;

  void SetComNumber(std::uint16_t number) override { number_ = number; }
  std::uint16_t ComNumber() const override { return number_; }
  void SetDevice(const std::string& device) override { device_ = device; }
  std::string DeviceName() const override {
    // Without a device set, the name follows the number, so port 4 is /dev/scripted4.
    return device_.empty() ? "/dev/scripted" + std::to_string(number_) : device_;
  }
  void Open() override {
    // Only port 1, or a port given the device /dev/scripted1, opens; any other throws Missing,
    // which the run reports as no such device.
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
    // Once the count is 0 every send throws with the system's text, which the run's error repeats;
    // starting at 1, the first send goes out and the second fails.
    if (sendsBeforeFailure == 0) throw SerialError(SerialErrorKind::DeviceGone, "Input/output error");
    if (sendsBeforeFailure > 0) --sendsBeforeFailure;
    sent.append(text);
    const auto answer = answers.find(std::string(text));
    if (answer == answers.end()) return;
    const std::string reply = answer->second;
    // The reply is queued for the next event loop turn, then appended and announced with the count
    // of bytes waiting, so the run must be turning the loop to receive it.
    QTimer::singleShot(0, [this, reply] {
      input_.insert(input_.end(), reply.begin(), reply.end());
      if (handler_) handler_(static_cast<std::uint16_t>(input_.size()));
    });
  }
  // A single byte takes the same path, so it is recorded and can match a one-character key.
  void PutChar(std::uint8_t byte) override { PutString(std::string(1, static_cast<char>(byte))); }
  std::size_t InCount() const override { return input_.size(); }
  std::uint8_t GetChar() override {
    // Bytes come back in the order their replies arrived.
    const auto c = static_cast<std::uint8_t>(input_.front());
    input_.pop_front();
    return c;
  }
  void FlushOutBuffer() override {}
  // Drops only replies that have already arrived; one still waiting on its timer lands afterwards.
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

// The run drives the test's port directly and writes into these streams instead of the process's
// own.
Outcome RunWith(ScriptedPort& port, LaunchOptions options = Headless()) {
  std::ostringstream out;
  std::ostringstream err;
  const int exitCode = RunHeadless(options, port, out, err, false);
  return {exitCode, out.str(), err.str()};
}

TEST(HeadlessRunTest, AnInstrumentOfAnotherModelEndsWithItsMessageAndExitOne) {
  ScriptedPort port;
  // The blank line gets a question mark and the model query another model's name.
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5800 2.24\r\n"}};
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "Port 1: /dev/scripted1\nChecking for instrument...\nChecking instrument model...\n");
  EXPECT_EQ(outcome.err, "warning: The instrument is not a QV/5713.\n");
  EXPECT_FALSE(port.IsOpen());
}

TEST(HeadlessRunTest, AnInstrumentThatNeedsNoUpgradeIsNoSuccess) {
  ScriptedPort port;
  // Version 2.24 with chemistry set 37 is current, so nothing is due.
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5713 2.24\r\n"}, {"$PID\r\n", "37\r\n"}};
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err, "warning: This instrument does not require an upgrade.\n");
  EXPECT_EQ(port.sent, "\r\nIID\r\n$PID\r\n");
}

TEST(HeadlessRunTest, NoPortThatOpensIsExitTwo) {
  ScriptedPort port;
  // Every port fails to open, so the run lists ports 1 to 8, each as missing.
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
  // Port 4 is not port 1, so its Open throws, and the error names it with its device.
  options.port = PortChoice{4, ""};
  const Outcome named = RunWith(port, options);
  EXPECT_EQ(named.exitCode, 2);
  EXPECT_EQ(named.err,
            "error: port 4 (/dev/scripted4): no such device\n"
            "note: qv5713-upgrade --list-ports lists the ports that exist\n");

  LaunchOptions device = Headless();
  // The path is not /dev/scripted1, so Open throws and the error names the path.
  device.port = PortChoice{0, "/dev/ttyNothing"};
  const Outcome byName = RunWith(port, device);
  EXPECT_EQ(byName.exitCode, 2);
  EXPECT_EQ(byName.err,
            "error: /dev/ttyNothing: no such device\n"
            "note: qv5713-upgrade --list-ports lists the ports that exist\n");
}

TEST(HeadlessRunTest, APortThatFailsMidRunEndsTheRunWithItsError) {
  ScriptedPort port;
  port.answers = {{"\r\n", "?\r\n"}};
  // One answered send, then a failure on the next.
  port.sendsBeforeFailure = 1;
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "error: port 1 (/dev/scripted1): Input/output error\n");
  EXPECT_FALSE(port.IsOpen()) << "the port is closed on the way out";
}

TEST(HeadlessRunTest, TheTraceHoldsEveryByteBothWays) {
  const auto trace = std::filesystem::temp_directory_path() / "qv5713-headless-trace.txt";
  ScriptedPort port;
  // XX is no model, so the run ends with exit 1 after both exchanges are traced.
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
  in.close();  // Windows removes no file that is open
  std::filesystem::remove(trace);
}

}  // namespace
}  // namespace qv::app::test
