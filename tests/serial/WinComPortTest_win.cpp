// WinComPort: its error mapping everywhere; its data path on a COM port whose far end sends
// every byte back. scripts/test-windows.sh maps such a port (tests/serial/echo_peer.py on
// a pseudo-terminal) and names it in QV_TEST_ECHO_PORT; without it those cases skip.
#include <windows.h>

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ScratchFolder.h"
#include "SerialFailure.h"
#include "serial/WinComPort.h"
#include "upgrade/Protocol.h"

namespace qv::test {
namespace {

using qv::test::Failure;
using qv::test::FailureOf;
using qv::test::Fixed;

TEST(WinComPortErrorsTest, OpenFailuresMapToTheirKinds) {
  const struct {
    DWORD error;
    SerialErrorKind kind;
  } cases[] = {
      {ERROR_ACCESS_DENIED, SerialErrorKind::Held},
      {ERROR_SHARING_VIOLATION, SerialErrorKind::Held},
      {ERROR_FILE_NOT_FOUND, SerialErrorKind::Missing},
      {ERROR_PATH_NOT_FOUND, SerialErrorKind::Missing},
      {ERROR_INVALID_NAME, SerialErrorKind::Missing},
      {ERROR_DEV_NOT_EXIST, SerialErrorKind::Missing},
      {ERROR_GEN_FAILURE, SerialErrorKind::SystemError},
      {ERROR_NOT_ENOUGH_MEMORY, SerialErrorKind::SystemError},
  };
  for (const auto& c : cases) EXPECT_EQ(serial::OpenErrorKind(c.error), c.kind) << c.error;
}

TEST(WinComPortErrorsTest, ErrorsOfAnOpenPortThatMeanItsDeviceWentAway) {
  for (DWORD error : {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED,
                      ERROR_GEN_FAILURE, ERROR_INVALID_HANDLE}) {
    EXPECT_TRUE(serial::IsDeviceGoneError(error)) << error;
  }
  for (DWORD error : {ERROR_OPERATION_ABORTED, ERROR_IO_PENDING, ERROR_NOT_ENOUGH_MEMORY}) {
    EXPECT_FALSE(serial::IsDeviceGoneError(error)) << error;
  }
}

TEST(WinComPortErrorsTest, TheSystemsTextIsOneLine) {
  const std::string text = serial::SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(serial::SystemErrorText(0xE0001234u).empty(), false);
}

TEST(WinComPortErrorsTest, DevicePathsReachEveryComNumber) {
  EXPECT_EQ(serial::DevicePath("COM3"), L"\\\\.\\COM3");
  EXPECT_EQ(serial::DevicePath("COM12"), L"\\\\.\\COM12");
  EXPECT_EQ(serial::DevicePath("\\\\.\\COM12"), L"\\\\.\\COM12");
}

TEST(WinComPortClosedTest, OpenFailuresCarryTheirKindsAndTexts) {
  const qv::test::ScratchFolder folder("not-a-port");
  const std::string file = folder.Write("not-a-port", "");
  // Port 1 points at a path that does not exist (the test main sees to it).
  serial::WinComPort port;
  port.SetComNumber(1);
  EXPECT_EQ(FailureOf([&] { port.Open(); }), Fixed(SerialErrorKind::Missing));
  // A file opens, but takes no line settings: it is no port.
  port.SetDevice("\\\\?\\" + file);
  EXPECT_EQ(FailureOf([&] { port.Open(); }), Fixed(SerialErrorKind::Missing));
  EXPECT_FALSE(port.IsOpen());
}

TEST(WinComPortClosedTest, ClosedPortRefusesEveryTransfer) {
  serial::WinComPort port;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"PutString", [&] { port.PutString("IID\r\n"); }},
      {"PutChar", [&] { port.PutChar(0); }},
      {"GetChar", [&] { port.GetChar(); }},
      {"FlushOutBuffer", [&] { port.FlushOutBuffer(); }},
      {"FlushInBuffer", [&] { port.FlushInBuffer(); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(FailureOf(call), Fixed(SerialErrorKind::NotOpen)) << name;
  EXPECT_EQ(port.InCount(), 0u);
}

// ---- On a COM port with an echo at the far end -------------------------------------------

class WinComPortEchoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QByteArray echo = qgetenv("QV_TEST_ECHO_PORT");
    if (echo.isEmpty()) GTEST_SKIP() << "no COM port with an echo at its far end (QV_TEST_ECHO_PORT)";
    device = echo.toStdString();
    port.SetDevice(device);
    port.SetStopFlag(&stop);
    port.SetTriggerAvail([this](std::uint16_t count) {
      counts.push_back(count);
      while (port.InCount() > 0) received.push_back(static_cast<char>(port.GetChar()));
    });
    port.Open();
    ASSERT_TRUE(port.IsOpen());
    // What the echo still sends back of an earlier test is no part of this one.
    QTest::qWait(100);
    port.FlushInBuffer();
    received.clear();
    counts.clear();
  }

  // Everything that comes back within a bound: waits until expected bytes have come, then
  // lets the loop run a little longer so that anything extra would show.
  std::string Echoed(std::size_t expected, int waitMs = 3000) {
    (void)QTest::qWaitFor([&] { return received.size() >= expected; }, waitMs);
    QTest::qWait(100);
    return std::exchange(received, {});
  }

  std::string device;
  std::atomic<bool> stop{false};
  serial::WinComPort port;
  std::vector<std::uint16_t> counts;
  std::string received;
};

TEST_F(WinComPortEchoTest, BytesLeaveAndArriveExactlyAsQueued) {
  port.PutString(protocol::kSwitchToLoader);
  EXPECT_EQ(Echoed(5), std::string("$LDR\r", 5));
  // A record frame, byte by byte: XON, XOFF, NUL, LF and CR are data.
  const std::string frame("\x09\x00\x01\x11\x13\x0a\x0d\xff\xeb", 9);
  for (char byte : frame) port.PutChar(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(Echoed(frame.size()), frame);
}

TEST_F(WinComPortEchoTest, ManyBatchesInARowAllArrive) {
  std::string all;
  for (int i = 0; i < 200; ++i) all += "S3" + std::to_string(i) + "\r\n";
  port.PutString(all);
  EXPECT_EQ(Echoed(all.size(), 10000), all);
}

TEST_F(WinComPortEchoTest, DataEventCountsTheBytesWaiting) {
  std::vector<std::uint16_t> seen;
  port.SetTriggerAvail([&](std::uint16_t count) { seen.push_back(count); });
  port.PutString("Ready\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.InCount() >= 7; }, 3000));
  QTest::qWait(50);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 7);
  std::string read;
  while (port.InCount() > 0) read += static_cast<char>(port.GetChar());
  EXPECT_EQ(read, "Ready\r\n");
  EXPECT_EQ(FailureOf([&] { port.GetChar(); }), Fixed(SerialErrorKind::BufferEmpty));
}

// Bytes that came while the loop was held (a stopped process) are taken by ReadWaiting
// without a data event, after those a data event had brought.
TEST_F(WinComPortEchoTest, ReadWaitingTakesWhatCameWhileTheLoopWasHeld) {
  std::vector<std::uint16_t> seen;
  port.SetTriggerAvail([&](std::uint16_t count) { seen.push_back(count); });
  port.PutString("AB");
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.InCount() >= 2; }, 3000));
  port.PutString("CD");
  QCoreApplication::sendPostedEvents(&port);  // the write, and nothing of the read side
  ::Sleep(300);                               // the echo comes back meanwhile
  const std::size_t eventsBefore = seen.size();
  EXPECT_EQ(port.ReadWaiting(), 4u);
  EXPECT_EQ(seen.size(), eventsBefore) << "no data event for what ReadWaiting took";
  std::string read;
  while (port.InCount() > 0) read += static_cast<char>(port.GetChar());
  EXPECT_EQ(read, "ABCD");
  QTest::qWait(100);
  EXPECT_EQ(port.InCount(), 0u) << "the late activation of the taken read adds nothing";
}

TEST_F(WinComPortEchoTest, FlushInBufferDiscardsUnreadInput) {
  port.SetTriggerAvail([&](std::uint16_t count) { counts.push_back(count); });
  port.PutString("*\r\n*\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.InCount() >= 6; }, 3000));
  port.FlushInBuffer();
  EXPECT_EQ(port.InCount(), 0u);
  port.PutString("OK\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.InCount() >= 4; }, 3000));
  QTest::qWait(50);
  EXPECT_EQ(port.InCount(), 4u);
  EXPECT_EQ(port.GetChar(), 'O');
}

TEST_F(WinComPortEchoTest, FlushOutBufferDiscardsQueuedOutput) {
  port.PutString(protocol::kEraseApplication);
  port.FlushOutBuffer();
  port.PutString(protocol::kReset);
  EXPECT_EQ(Echoed(4), "RS\r\n");
}

TEST_F(WinComPortEchoTest, WhatADataEventSendsLeavesInOrderWhenItHasBeenHandled) {
  const std::string frame("\x09\x00\x01\x00\x00\x01\x02\x03\x04\xEB", 10);
  int events = 0;
  port.SetTriggerAvail([&](std::uint16_t) {
    std::string in;
    while (port.InCount() > 0) in += static_cast<char>(port.GetChar());
    ++events;
    if (events == 1) {
      port.PutString("DE\r\n");
      port.FlushOutBuffer();  // discards what the event held as well
      port.PutString("OK\r\n");
      return;
    }
    if (in == "OK\r\n") {
      for (char byte : frame) port.PutChar(static_cast<std::uint8_t>(byte));
      return;
    }
    received += in;
  });
  port.PutString("x");
  EXPECT_EQ(Echoed(frame.size()), frame) << "the frame whole, and nothing of what was discarded";
}

TEST_F(WinComPortEchoTest, NothingIsWrittenOnceTheStopFlagIsSet) {
  port.PutString("IID\r\n");
  EXPECT_EQ(Echoed(5), "IID\r\n");
  port.PutString("DE\r\n");  // held for the next loop pass
  serial::RaiseStop(stop);
  port.PutString("RS\r\n");
  port.PutChar(0x0D);
  EXPECT_EQ(Echoed(1, 500), "");
}

TEST_F(WinComPortEchoTest, ASecondOpenerInThisProcessFindsThePortHeld) {
  serial::WinComPort other;
  other.SetDevice(device);
  EXPECT_EQ(FailureOf([&] { other.Open(); }), Fixed(SerialErrorKind::Held));
  port.Close();
  other.Open();
  EXPECT_TRUE(other.IsOpen());
}

TEST_F(WinComPortEchoTest, NoDataEventAfterClose) {
  port.PutString("?\r\n");
  QCoreApplication::processEvents();
  port.Close();
  QTest::qWait(300);
  EXPECT_TRUE(counts.empty());
}

// Last: the far end goes away for good.
TEST_F(WinComPortEchoTest, ZZAPortWhoseDeviceWentAwaySaysSo) {
  if (qEnvironmentVariableIsSet("QV_TEST_ECHO_PORT_KEEP")) GTEST_SKIP() << "the echo is kept";
  port.PutString(std::string("\x04" "BYE", 4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port.IsOpen(); }, 3000))
      << "the port did not notice that its device went away";
  const Failure gone{SerialErrorKind::DeviceGone, std::string(kErrNotOpen)};
  EXPECT_EQ(FailureOf([&] { port.PutString("RS\r\n"); }), gone);
  EXPECT_EQ(FailureOf([&] { port.GetChar(); }), gone);
  port.Close();
  EXPECT_EQ(FailureOf([&] { port.PutString("RS\r\n"); }), Fixed(SerialErrorKind::NotOpen));
}

}  // namespace
}  // namespace qv::test
