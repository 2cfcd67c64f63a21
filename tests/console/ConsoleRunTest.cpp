// The console run on one port over a scripted instrument: what it prints, and the exit codes.
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/ConsoleRun.h"
#include "image/ImageTransfer.h"
#include "AppTestSupport.h"
#include "PortEnvironment.h"
#include "ScratchFolder.h"

namespace qv::test {
namespace {

// The instrument's port is port 1.
FakeComPort PortOne() {
  // Only device 1 is entered as free, so a run that searches the ports takes port 1; the test that
  // expects every port to be missing builds its port without this.
  FakeComPort port;
  port.devices[1] = FakeComPort::Device::Free;
  return port;
}

// What one run left behind: its exit code and the whole text it wrote to each stream, which the
// tests compare exactly.
struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// Every other option keeps its default, so a test sets only the fields it is about.
console::LaunchOptions Headless() {
  console::LaunchOptions options;
  options.mode = console::LaunchMode::Headless;
  return options;
}

Outcome RunWith(FakeComPort& port, console::LaunchOptions options = Headless()) {
  std::ostringstream out;
  std::ostringstream err;
  // The run shares the test's port and leaves it to the test.
  const console::PortFactory makePort = [&port] { return std::shared_ptr<serial::ComPort>(&port, [](serial::ComPort*) {}); };
  const int exitCode = console::RunOnPorts(options, makePort, out, err, false);
  return {exitCode, out.str(), err.str()};
}

TEST(HeadlessRunTest, AnInstrumentOfAnotherModelEndsWithItsMessageAndExitOne) {
  FakeComPort port = PortOne();
  // The blank line is answered with a question mark and the model query with a reply naming
  // another model, so the run stops after the model check.
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5800 2.24\r\n"}};
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out, "Port 1: /dev/fake1\nChecking for instrument...\nChecking instrument model...\n");
  EXPECT_EQ(outcome.err, "warning: The instrument is not a QV/5713.\n");
  EXPECT_FALSE(port.IsOpen());
}

TEST(HeadlessRunTest, AnInstrumentThatNeedsNoUpgradeIsNoSuccess) {
  FakeComPort port = PortOne();
  // Software 2.24 and chemistry set 37 are what the upgrade brings, so nothing is due; the sent
  // text shows the run asks three questions and sends nothing after them.
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5713 2.24\r\n"}, {"$PID\r\n", "37\r\n"}};
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err, "warning: This instrument does not require an upgrade.\n");
  EXPECT_EQ(port.sent, "\r\nIID\r\n$PID\r\n");
}

TEST(HeadlessRunTest, NoPortThatOpensIsExitTwo) {
  // With no device entered, each port the run tries fails as missing.
  FakeComPort port;
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 2);
  std::string missing = "error: No serial ports are available.\n";
  for (int n = 1; n <= 8; ++n) {
    missing += "note: port " + std::to_string(n) + " (" + qv::test::NowherePath(n) + "): missing\n";
  }
  EXPECT_EQ(outcome.err, missing) << "each port, and why it was not taken";
  EXPECT_EQ(outcome.out, "");

  console::LaunchOptions options = Headless();
  // Naming a port replaces the line for every port with one error for that port and a note on how
  // to list the ports.
  options.ports.choices = {console::PortChoice{4, ""}};
  const Outcome named = RunWith(port, options);
  EXPECT_EQ(named.exitCode, 2);
  EXPECT_EQ(named.err,
            "error: port 4 (/dev/fake4): no such device\n"
            "note: qv5713-upgrade --list-ports lists the ports that exist\n");

  console::LaunchOptions device = Headless();
  // Number 0 with a device path picks the port by its path, and the error names the path alone.
  device.ports.choices = {console::PortChoice{0, "/dev/ttyNothing"}};
  const Outcome byName = RunWith(port, device);
  EXPECT_EQ(byName.exitCode, 2);
  EXPECT_EQ(byName.err,
            "error: /dev/ttyNothing: no such device\n"
            "note: qv5713-upgrade --list-ports lists the ports that exist\n");
}

TEST(HeadlessRunTest, APortThatFailsMidRunEndsTheRunWithItsError) {
  FakeComPort port = PortOne();
  port.answers = {{"\r\n", "?\r\n"}};
  // The first send, the blank line, goes out and is answered; the next one fails, and its system
  // text follows the port's name in the error.
  port.sendsBeforeFailure = 1;
  const Outcome outcome = RunWith(port);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.err, "error: port 1 (/dev/fake1): Input/output error\n");
  EXPECT_FALSE(port.IsOpen()) << "the port is closed on the way out";
}

// An image that cannot be read is followed by where the images belong, when their folder was
// searched for and holds neither (given with --images, nothing is added), and by why it was
// refused, as the window says both.
TEST(HeadlessRunTest, AnImageThatCannotBeReadIsFollowedByWhereTheImagesBelongAndWhy) {
  qv::test::ScratchFolder images{"headless"};
  // The scratch folder stays empty, so the Application image the run reads cannot be opened.
  const std::string application = image::ImagePath(images.Path(), image::ImageKind::Application);
  const std::string belong = "note: Application.hex and Programs.hex belong in " + images.Path() +
                             "; --images DIR reads them from another folder\n";
  const std::string why = "note: " + application + ": the file cannot be opened\n";
  // When the folder was searched and held neither image, the note on where they belong comes
  // before the reason; when it was given with --images, only the reason follows.
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "searched, neither there" : "given");
    FakeComPort port = PortOne();
    // Version 2.10 and chemistry set 36 leave both parts due, so the run goes on to read the
    // images.
    port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "QV/5713 2.10\r\n"}, {"$PID\r\n", "36\r\n"}};
    console::LaunchOptions options = Headless();
    options.imageFolder = images.Path();
    options.imagesGiven = !missing;
    options.imagesMissing = missing;
    const Outcome outcome = RunWith(port, options);
    EXPECT_EQ(outcome.exitCode, 1);
    // The first line is the message itself; only its naming the file is checked, while the lines
    // after it are compared whole.
    const std::size_t message = outcome.err.find('\n');
    ASSERT_NE(message, std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.substr(0, message).find(application), std::string::npos)
        << "the message names the file";
    EXPECT_EQ(outcome.err.substr(message + 1), missing ? belong + why : why);
  }
}

TEST(HeadlessRunTest, TheTraceHoldsEveryByteBothWays) {
  const auto trace = std::filesystem::temp_directory_path() / "qv5713-headless-trace.txt";
  FakeComPort port = PortOne();
  // A reply that is no model ends the run with exit 1 after two exchanges, and the trace must hold
  // all four transfers.
  port.answers = {{"\r\n", "?\r\n"}, {"IID\r\n", "XX\r\n"}};
  console::LaunchOptions options = Headless();
  options.traceFile = trace.string();
  ASSERT_EQ(RunWith(port, options).exitCode, 1);
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  // Each trace line gives the direction, the bytes in hex and then the bytes between bars with a
  // dot for each unprintable one: a question mark then CR LF is 3F 0D 0A and shows as |?..|.
  for (const char* expected : {"TX  0D 0A  |..|", "RX  3F 0D 0A  |?..|", "TX  49 49 44 0D 0A  |IID..|",
                               "RX  58 58 0D 0A  |XX..|"}) {
    EXPECT_NE(text.str().find(expected), std::string::npos) << expected << "\n" << text.str();
  }
  in.close();  // Windows removes no file that is open
  std::filesystem::remove(trace);
}

}  // namespace
}  // namespace qv::test
