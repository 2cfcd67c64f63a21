// QtComPort over a real pseudo-terminal: this side opens the slave as port 1, the test
// plays the instrument on the master.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "PseudoTerminal.h"
#include "ScratchFolder.h"
#include "SerialFailure.h"
#include "serial/QtComPort.h"
#include "serial/SerialPlatform.h"
#include "upgrade/Protocol.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using qv::test::Failure;
using qv::test::FailureOf;
using qv::test::Fixed;

// One pseudo-terminal; the slave's path goes into the port's variable, the test plays the
// instrument on the master.
class PseudoTerminal : public qv::test::PseudoTerminal {
 public:
  void Write(const std::string& bytes) { ASSERT_TRUE(qv::test::PseudoTerminal::Write(bytes)); }

  // What the other side sent: waits (bounded) until `expected` bytes have come, then
  // lets the event loop run a little longer so that anything extra would show.
  std::string Read(std::size_t expected) {
    std::string received;
    (void)QTest::qWaitFor(
        [&] {
          ReadAvailable(received);
          return received.size() >= expected;
        },
        2000);
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      ReadAvailable(received);
    }
    return received;
  }
};

class QtComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pty.Error().empty()) GTEST_SKIP() << "no pseudo-terminal to test on (" << pty.Error() << ")";
    SetVariable("QV5713_PORT_1", pty.Slave());
    port.SetComNumber(1);
    port.SetTriggerAvail([this](std::uint16_t count) { counts.push_back(count); });
  }
  void TearDown() override { PointAllPortsNowhere(); }


  bool WaitForEvents(std::size_t n) {
    return QTest::qWaitFor([&] { return counts.size() >= n; }, 2000);
  }

  PseudoTerminal pty;
  serial::QtComPort port;
  std::vector<std::uint16_t> counts;
};

TEST_F(QtComPortTest, LineIs115200EightBitsNoParityWithRtsCtsAndRaw) {
  port.Open();
  ASSERT_TRUE(port.IsOpen());
  termios settings{};
  ASSERT_EQ(::tcgetattr(pty.Master(), &settings), 0) << std::strerror(errno);
  EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B115200));
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(settings.c_cflag & PARENB);
  EXPECT_FALSE(settings.c_cflag & CSTOPB);
  EXPECT_TRUE(settings.c_cflag & CRTSCTS);
  // XON/XOFF, CR and LF are data on this line; no echo, no signals.
  EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_FALSE(settings.c_oflag & OPOST);
}

TEST_F(QtComPortTest, OpenFailuresCarryTheirKindsAndTexts) {
  const qv::test::ScratchFolder folder("not-a-tty");
  const std::string file = folder.Write("not-a-tty", "");
  SetVariable("QV5713_PORT_3", "");
  SetVariable("QV5713_PORT_4", file);

  serial::QtComPort other;
  for (std::uint16_t missing : {2, 3}) {
    other.SetComNumber(missing);
    EXPECT_EQ(FailureOf([&] { other.Open(); }), Fixed(SerialErrorKind::Missing)) << missing;
  }
  other.SetComNumber(4);
  const Failure notATerminal = FailureOf([&] { other.Open(); });
  EXPECT_EQ(notATerminal.kind, SerialErrorKind::SystemError);
  EXPECT_FALSE(notATerminal.text.empty());
  EXPECT_EQ(notATerminal.text.find("ie_Open"), std::string::npos) << notATerminal;
  EXPECT_FALSE(other.IsOpen());
}

TEST_F(QtComPortTest, ASecondOpenerFindsThePortHeldUntilItIsClosed) {
  port.Open();
  serial::QtComPort other;
  other.SetComNumber(1);
  EXPECT_EQ(FailureOf([&] { other.Open(); }), Fixed(SerialErrorKind::Held));
  EXPECT_FALSE(other.IsOpen());
  EXPECT_TRUE(port.IsOpen());

  port.Close();
  other.Open();
  EXPECT_TRUE(other.IsOpen());
}

TEST_F(QtComPortTest, AnotherProgramsLockMakesThePortHeld) {
  const int foreign = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(foreign, 0) << std::strerror(errno);
  ASSERT_EQ(::flock(foreign, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
  EXPECT_EQ(FailureOf([&] { port.Open(); }), Fixed(SerialErrorKind::Held));
  EXPECT_FALSE(port.IsOpen());
  ::close(foreign);
  port.Open();
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(QtComPortTest, ADeviceWithoutPermissionIsNotReportedAsHeld) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is granted every device, permission bits or not";
  ASSERT_EQ(::chmod(pty.Slave().c_str(), 0), 0) << std::strerror(errno);
  const Failure failure = FailureOf([&] { port.Open(); });
  ::chmod(pty.Slave().c_str(), 0620);
  EXPECT_EQ(failure, (Failure{SerialErrorKind::NoPermission, std::strerror(EACCES)}));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(QtComPortTest, BytesLeaveExactlyAsQueued) {
  port.Open();
  port.PutString(protocol::kSwitchToLoader);
  EXPECT_EQ(pty.Read(5), std::string("$LDR\r", 5));

  // A record frame, byte by byte: XON, XOFF, NUL, LF and CR are data.
  const std::string frame("\x09\x00\x01\x11\x13\x0a\x0d\xff\xeb", 9);
  for (char byte : frame) port.PutChar(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(pty.Read(frame.size()), frame);
}

TEST_F(QtComPortTest, WhatADataEventSendsLeavesInOrderWhenItHasBeenHandled) {
  port.Open();
  const std::string frame("\x09\x00\x01\x00\x00\x01\x02\x03\x04\xEB", 10);
  bool discarded = false;
  port.SetTriggerAvail([&](std::uint16_t count) {
    counts.push_back(count);
    if (counts.size() == 1) {
      port.PutString("DE\r\n");
      port.FlushOutBuffer();  // discards what the event held as well
      discarded = true;
      return;
    }
    for (char byte : frame) port.PutChar(static_cast<std::uint8_t>(byte));
  });
  pty.Write("x");
  ASSERT_TRUE(WaitForEvents(1));
  ASSERT_TRUE(discarded);
  pty.Write("OK\r\n");
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(pty.Read(frame.size()), frame) << "the frame whole, and nothing of what was discarded";
}

TEST_F(QtComPortTest, DataEventCountsTheBytesWaiting) {
  port.Open();
  pty.Write("Ready\r\n");
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_EQ(counts[0], 7);
  EXPECT_EQ(port.InCount(), 7u);

  // Unread bytes are counted again with the next batch.
  pty.Write(std::string("\x11\x13\x00\x03", 4));
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(counts[1], 11);

  std::string read;
  for (int i = 0; i < 11; ++i) read += static_cast<char>(port.GetChar());
  EXPECT_EQ(read, std::string("Ready\r\n\x11\x13\x00\x03", 11));
  EXPECT_EQ(FailureOf([&] { port.GetChar(); }), Fixed(SerialErrorKind::BufferEmpty));
}

TEST_F(QtComPortTest, FlushInBufferDiscardsUnreadInput) {
  port.Open();
  pty.Write("*\r\n*\r\n");
  ASSERT_TRUE(WaitForEvents(1));
  port.FlushInBuffer();
  EXPECT_EQ(port.InCount(), 0u);
  pty.Write("OK\r\n");
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(counts[1], 4);
  EXPECT_EQ(port.GetChar(), 'O');
}

TEST_F(QtComPortTest, FlushOutBufferDiscardsQueuedOutput) {
  port.Open();
  port.PutString(protocol::kEraseApplication);
  port.FlushOutBuffer();
  port.PutString(protocol::kReset);
  EXPECT_EQ(pty.Read(4), "RS\r\n");
}

// The instrument stops reading while the utility keeps queueing: the driver takes what it
// can and the rest waits. After a stop, not one byte of that rest may reach the line, even
// once the driver has room again; and the port says how much it never took.
TEST_F(QtComPortTest, NothingQueuedLeavesAfterAStopOnceTheOutputHasBackedUp) {
  std::atomic<bool> stop{false};
  port.SetStopFlag(&stop);
  port.Open();
  const std::string queued(1024 * 1024, '\x5A');
  port.PutString(queued);
  // Until the driver takes nothing more.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  stop = true;
  // Only the event loop writes to the port: with it held, the line holds exactly what was
  // written before the stop.
  std::string beforeStop;
  // The kernel hands written bytes to the master a little later: read until they stop.
  for (int quiet = 0; quiet < 10;) {
    const std::size_t had = beforeStop.size();
    pty.ReadAvailable(beforeStop);
    quiet = beforeStop.size() == had ? quiet + 1 : 0;
    ::usleep(2000);
  }
  ASSERT_GT(beforeStop.size(), 0u);
  ASSERT_LT(beforeStop.size(), queued.size()) << "the output never backed up";
  std::string afterStop;
  for (int i = 0; i < 50; ++i) {
    QCoreApplication::processEvents();
    pty.ReadAvailable(afterStop);
  }
  EXPECT_EQ(afterStop.size(), 0u) << "bytes that left after the stop";
  EXPECT_EQ(port.Unaccepted(), queued.size() - beforeStop.size());
  port.Close();
  EXPECT_EQ(port.Unaccepted(), queued.size() - beforeStop.size()) << "kept after Close";
}

// A device reached by a path so long that its lock file cannot be named is no device held
// by another program: the open says why it failed.
TEST_F(QtComPortTest, APathTooLongForItsLockFileIsNotReportedAsHeld) {
  qv::test::ScratchFolder folder;
  std::string link = folder.Path();
  while (link.size() < 200) link += "/" + std::string(40, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(link));
  link += "/" + std::string(80, 'p');
  ASSERT_EQ(::symlink(pty.Slave().c_str(), link.c_str()), 0);
  port.SetComNumber(0);
  port.SetDevice(link);
  const Failure failure = FailureOf([&] { port.Open(); });
  EXPECT_EQ(failure.kind, SerialErrorKind::SystemError) << failure;
  EXPECT_NE(failure.text.find("too long"), std::string::npos) << failure;
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(QtComPortTest, ClosedPortRefusesEveryTransfer) {
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"PutString", [&] { port.PutString("IID\r\n"); }},
      {"PutChar", [&] { port.PutChar(0); }},
      {"GetChar", [&] { port.GetChar(); }},
      {"FlushOutBuffer", [&] { port.FlushOutBuffer(); }},
      {"FlushInBuffer", [&] { port.FlushInBuffer(); }},
  };
  const Failure notOpen = Fixed(SerialErrorKind::NotOpen);
  for (const auto& [name, call] : calls) EXPECT_EQ(FailureOf(call), notOpen) << name << ", never opened";
  port.Open();
  port.Close();
  for (const auto& [name, call] : calls) EXPECT_EQ(FailureOf(call), notOpen) << name << ", closed";
  EXPECT_EQ(port.InCount(), 0u);
}

// A port whose device goes away closes itself; what its user does next is told so, in the
// words of any closed port, until the user closes it too.
TEST_F(QtComPortTest, APortWhoseDeviceWentAwaySaysSo) {
  port.Open();
  ::close(pty.ReleaseMaster());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port.IsOpen(); }, 2000))
      << "the port did not notice that its device went away";
  const Failure gone{SerialErrorKind::DeviceGone, std::string(kErrNotOpen)};
  EXPECT_EQ(FailureOf([&] { port.PutString("RS\r\n"); }), gone);
  EXPECT_EQ(FailureOf([&] { port.GetChar(); }), gone);
  EXPECT_EQ(FailureOf([&] { port.FlushInBuffer(); }), gone);
  port.Close();
  EXPECT_EQ(FailureOf([&] { port.PutString("RS\r\n"); }), Fixed(SerialErrorKind::NotOpen));
}

TEST_F(QtComPortTest, NoDataEventAfterClose) {
  port.Open();
  pty.Write("?\r\n");
  port.Close();
  pty.Read(0);
  EXPECT_TRUE(counts.empty());
}

TEST_F(QtComPortTest, NewNumberOnAnOpenPortMovesToThatPort) {
  PseudoTerminal second;
  ASSERT_TRUE(second.Error().empty()) << second.Error();
  SetVariable("QV5713_PORT_2", second.Slave());
  port.Open();
  port.SetComNumber(2);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 2);
  port.PutString("\r\n");
  EXPECT_EQ(second.Read(2), "\r\n");

  serial::QtComPort other;
  other.SetComNumber(1);
  other.Open();
  EXPECT_TRUE(other.IsOpen());
}

}  // namespace
}  // namespace qv::test
