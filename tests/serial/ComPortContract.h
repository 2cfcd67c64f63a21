// What every port of this program does, whatever backend it runs on: one typed suite,
// instantiated for each system's port on a device whose far end the test plays.
//
// A Rig puts the port on such a device:
//   std::string Problem()      why the rig cannot be had here; empty when it can
//   std::string Device()       the device the port opens
//   void Send(bytes)           the far end sends bytes
//   void Receive(text)         appends what the far end has received by now, without waiting
//   void Vanish()              the far end goes away for good
//   std::vector<Refusal> Refusals()   devices the port refuses to open, and what it says
//   static std::unique_ptr<serial::PortShell> MakePort()   a closed port of the system
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SerialFailure.h"
#include "serial/PortShell.h"
#include "serial/StopGate.h"
#include "upgrade/Protocol.h"

namespace qv::test {

// A device the port cannot open, and why: condition holds the cause (another program's
// lock, a device's mode) until it is released.
struct Refusal {
  std::string what;
  std::string device;
  // Compared whole; with an empty text only the kind is, and the text must say something.
  Failure expected;
  std::shared_ptr<void> condition;
};

template <typename Rig>
class ComPortContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string problem = rig.Problem(); !problem.empty()) GTEST_SKIP() << problem;
    portUnderTest = Rig::MakePort();
    portUnderTest->SetDevice(rig.Device());
    portUnderTest->SetStopFlag(&stop);
    portUnderTest->SetTriggerAvail([this](std::uint16_t count) { counts.push_back(count); });
  }

  bool WaitFor(const std::function<bool()>& done, int ms = 3000) { return QTest::qWaitFor(done, ms); }

  // The event loop a little longer, so that anything still to come would show.
  static void Settle(int ms = 100) { QTest::qWait(ms); }

  // What the far end received: waits (bounded) until expected bytes have come, then lets
  // the loop run a little longer so that anything extra would show.
  std::string Received(std::size_t expected, int ms = 3000) {
    std::string text;
    (void)WaitFor(
        [&] {
          rig.Receive(text);
          return text.size() >= expected;
        },
        ms);
    Settle();
    rig.Receive(text);
    return text;
  }

  // All the far end receives while the loop runs, until nothing more has come for a while.
  std::string Drained() {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int quiet = 0; quiet < 30 && std::chrono::steady_clock::now() < until;) {
      const std::size_t had = text.size();
      QCoreApplication::processEvents();
      rig.Receive(text);
      quiet = text.size() == had ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  std::string ReadAll() {
    std::string text;
    while (portUnderTest->InCount() > 0) text += static_cast<char>(portUnderTest->GetChar());
    return text;
  }

  Rig rig;
  std::atomic<bool> stop{false};
  std::unique_ptr<serial::PortShell> portUnderTest;
  std::vector<std::uint16_t> counts;
};

TYPED_TEST_SUITE_P(ComPortContract);

TYPED_TEST_P(ComPortContract, OpensAndClosesTheDeviceItNames) {
  auto& port = *this->portUnderTest;
  EXPECT_EQ(port.DeviceName(), this->rig.Device());
  EXPECT_FALSE(port.IsOpen());
  port.Open();
  EXPECT_TRUE(port.IsOpen());
  port.Open();  // nothing on an open port
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  port.Close();  // nothing on a closed one
  port.Open();
  EXPECT_TRUE(port.IsOpen());
}

TYPED_TEST_P(ComPortContract, OpenRefusalsCarryTheirKindsAndTexts) {
  auto& port = *this->portUnderTest;
  std::vector<Refusal> refusals = this->rig.Refusals();
  ASSERT_FALSE(refusals.empty());
  for (const Refusal& refusal : refusals) {
    port.SetDevice(refusal.device);
    const Failure failure = FailureOf([&] { port.Open(); });
    if (refusal.expected.text.empty()) {
      EXPECT_EQ(failure.kind, refusal.expected.kind) << refusal.what << ": " << failure;
      EXPECT_FALSE(failure.text.empty()) << refusal.what;
      EXPECT_EQ(failure.text.find("ie_Open"), std::string::npos) << refusal.what << ": " << failure;
    } else {
      EXPECT_EQ(failure, refusal.expected) << refusal.what;
    }
    EXPECT_FALSE(port.IsOpen()) << refusal.what;
  }
  // Without their causes the same port opens.
  refusals.clear();
  port.SetDevice(this->rig.Device());
  port.Open();
  EXPECT_TRUE(port.IsOpen());
}

TYPED_TEST_P(ComPortContract, ASecondOpenerFindsThePortHeldUntilItIsClosed) {
  auto& port = *this->portUnderTest;
  port.Open();
  const std::unique_ptr<serial::PortShell> other = TypeParam::MakePort();
  other->SetDevice(this->rig.Device());
  EXPECT_EQ(FailureOf([&] { other->Open(); }), Fixed(SerialErrorKind::Held));
  EXPECT_FALSE(other->IsOpen());
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  other->Open();
  EXPECT_TRUE(other->IsOpen());
}

TYPED_TEST_P(ComPortContract, ClosedPortRefusesEveryTransfer) {
  auto& port = *this->portUnderTest;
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
  EXPECT_EQ(port.ReadWaiting(), 0u);
}

TYPED_TEST_P(ComPortContract, BytesLeaveExactlyAsQueued) {
  auto& port = *this->portUnderTest;
  port.Open();
  port.PutString(protocol::kSwitchToLoader);
  EXPECT_EQ(this->Received(5), std::string("$LDR\r", 5));
  // A record frame, byte by byte: XON, XOFF, NUL, LF and CR are data.
  const std::string frame("\x09\x00\x01\x11\x13\x0a\x0d\xff\xeb", 9);
  for (char c : frame) port.PutChar(static_cast<std::uint8_t>(c));
  EXPECT_EQ(this->Received(frame.size()), frame);
}

TYPED_TEST_P(ComPortContract, ManyBatchesInARowAllArriveInOrder) {
  auto& port = *this->portUnderTest;
  port.Open();
  std::string all;
  for (int i = 0; i < 200; ++i) {
    const std::string line = "S3" + std::to_string(i) + "\r\n";
    port.PutString(line);
    all += line;
    if (i % 7 == 0) QCoreApplication::processEvents();
  }
  EXPECT_EQ(this->Received(all.size(), 10000), all);
}

// Bytes queued since the port was opened, and those the driver took; both kept after
// Close, both from zero again at the next Open. A byte refused after a stop counts in
// neither.
TYPED_TEST_P(ComPortContract, CountsWhatWasQueuedAndWhatTheDriverTook) {
  auto& port = *this->portUnderTest;
  port.Open();
  port.PutString("IID\r\n");
  port.PutChar(0x0D);
  EXPECT_EQ(port.QueuedCount(), 6u);
  EXPECT_EQ(port.AcceptedCount(), 0u) << "held until the loop runs";
  EXPECT_EQ(this->Received(6), "IID\r\n\r");
  EXPECT_EQ(port.AcceptedCount(), 6u);
  EXPECT_EQ(port.Unaccepted(), 0u);
  serial::RaiseStop(this->stop);
  port.PutString("RS\r\n");
  EXPECT_EQ(port.QueuedCount(), 6u);
  port.Close();
  EXPECT_EQ(port.QueuedCount(), 6u);
  EXPECT_EQ(port.AcceptedCount(), 6u);
  port.Open();
  EXPECT_EQ(port.QueuedCount(), 0u);
  EXPECT_EQ(port.AcceptedCount(), 0u);
}

TYPED_TEST_P(ComPortContract, WhatADataEventSendsLeavesInOrderWhenItHasBeenHandled) {
  auto& port = *this->portUnderTest;
  port.Open();
  const std::string frame("\x09\x00\x01\x00\x00\x01\x02\x03\x04\xEB", 10);
  int events = 0;
  bool discarded = false;
  bool answered = false;
  std::string in;
  port.SetTriggerAvail([&](std::uint16_t) {
    in += this->ReadAll();
    ++events;
    if (events == 1) {
      port.PutString("DE\r\n");
      port.FlushOutBuffer();  // discards what the event held as well
      discarded = true;
      return;
    }
    if (!answered && in.find("OK") != std::string::npos) {
      answered = true;
      for (char c : frame) port.PutChar(static_cast<std::uint8_t>(c));
    }
  });
  this->rig.Send("x");
  ASSERT_TRUE(this->WaitFor([&] { return discarded; }));
  this->rig.Send("OK\r\n");
  EXPECT_EQ(this->Received(frame.size()), frame) << "the frame whole, and nothing of what was discarded";
}

TYPED_TEST_P(ComPortContract, DataEventCountsTheBytesWaiting) {
  auto& port = *this->portUnderTest;
  port.Open();
  this->rig.Send("Ready\r\n");
  ASSERT_TRUE(this->WaitFor([&] { return port.InCount() >= 7; }));
  this->Settle();
  ASSERT_FALSE(this->counts.empty());
  EXPECT_EQ(this->counts.back(), 7);
  EXPECT_EQ(port.InCount(), 7u);

  // Unread bytes are counted again with the next batch.
  const std::size_t events = this->counts.size();
  this->rig.Send(std::string("\x11\x13\x00\x03", 4));
  ASSERT_TRUE(this->WaitFor([&] { return port.InCount() >= 11; }));
  this->Settle();
  ASSERT_GT(this->counts.size(), events);
  EXPECT_EQ(this->counts.back(), 11);

  EXPECT_EQ(this->ReadAll(), std::string("Ready\r\n\x11\x13\x00\x03", 11));
  EXPECT_EQ(FailureOf([&] { port.GetChar(); }), Fixed(SerialErrorKind::BufferEmpty));
}

// Bytes that came while the loop was held (a stopped process) are taken by ReadWaiting
// without a data event, after those a data event had brought.
TYPED_TEST_P(ComPortContract, ReadWaitingTakesWhatCameWhileTheLoopWasHeld) {
  auto& port = *this->portUnderTest;
  port.Open();
  this->rig.Send("AB");
  ASSERT_TRUE(this->WaitFor([&] { return port.InCount() >= 2; }));
  this->Settle();
  const std::size_t events = this->counts.size();
  this->rig.Send("CD");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the bytes travel meanwhile
  EXPECT_EQ(port.ReadWaiting(), 4u);
  EXPECT_EQ(this->counts.size(), events) << "no data event for what ReadWaiting took";
  EXPECT_EQ(this->ReadAll(), "ABCD");
  this->Settle();
  EXPECT_EQ(port.InCount(), 0u) << "the late notice of the bytes taken adds nothing";
}

TYPED_TEST_P(ComPortContract, FlushInBufferDiscardsUnreadInput) {
  auto& port = *this->portUnderTest;
  port.Open();
  this->rig.Send("*\r\n*\r\n");
  ASSERT_TRUE(this->WaitFor([&] { return port.InCount() >= 6; }));
  port.FlushInBuffer();
  EXPECT_EQ(port.InCount(), 0u);
  this->rig.Send("OK\r\n");
  ASSERT_TRUE(this->WaitFor([&] { return port.InCount() >= 4; }));
  this->Settle();
  EXPECT_EQ(port.InCount(), 4u);
  EXPECT_EQ(this->counts.back(), 4);
  EXPECT_EQ(port.GetChar(), 'O');
}

TYPED_TEST_P(ComPortContract, FlushOutBufferDiscardsQueuedOutput) {
  auto& port = *this->portUnderTest;
  port.Open();
  port.PutString(protocol::kEraseApplication);
  port.FlushOutBuffer();
  port.PutString(protocol::kReset);
  EXPECT_EQ(this->Received(4), "RS\r\n");
}

TYPED_TEST_P(ComPortContract, NothingIsWrittenOnceTheStopFlagIsSet) {
  auto& port = *this->portUnderTest;
  port.Open();
  port.PutString("IID\r\n");
  EXPECT_EQ(this->Received(5), "IID\r\n");
  port.PutString("DE\r\n");  // held for the next loop pass
  serial::RaiseStop(this->stop);
  port.PutString("RS\r\n");
  port.PutChar(0x0D);
  EXPECT_EQ(this->Received(1, 500), "");
  EXPECT_EQ(port.Unaccepted(), 4u) << "the held bytes never reached the driver";
}

// The far end stops reading while the port keeps queueing: the driver takes what it can and
// the rest waits. After a stop, not one byte of that rest may reach the line, even once the
// driver has room again; the far end gets exactly what the driver had taken, and the port
// says how much it never took.
TYPED_TEST_P(ComPortContract, NothingQueuedLeavesAfterAStopOnceTheOutputHasBackedUp) {
  auto& port = *this->portUnderTest;
  port.Open();
  std::string queued;
  for (int i = 0; i < 64; ++i) {
    const std::string chunk(16 * 1024, static_cast<char>('A' + i % 26));
    port.PutString(chunk);
    queued += chunk;
    for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
  }
  serial::RaiseStop(this->stop);
  const std::uint64_t accepted = port.AcceptedCount();
  ASSERT_EQ(port.QueuedCount(), queued.size());
  ASSERT_GT(accepted, 0u);
  ASSERT_LT(accepted, queued.size()) << "the output never backed up";

  const std::string received = this->Drained();
  EXPECT_EQ(received.size(), accepted) << "bytes that left after the stop, or taken ones that never did";
  EXPECT_TRUE(received == queued.substr(0, received.size())) << "not in the order queued";
  EXPECT_EQ(port.AcceptedCount(), accepted);
  EXPECT_EQ(port.Unaccepted(), queued.size() - accepted);
  port.Close();
  EXPECT_EQ(port.Unaccepted(), queued.size() - accepted) << "kept after Close";
}

TYPED_TEST_P(ComPortContract, NoDataEventAfterClose) {
  auto& port = *this->portUnderTest;
  port.Open();
  this->rig.Send("?\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  port.Close();
  this->Settle(300);
  EXPECT_TRUE(this->counts.empty());
}

// A port whose device goes away closes itself; what its user does next is told so, in the
// words of any closed port, until the user closes it too. Last: the far end may be gone
// for good.
TYPED_TEST_P(ComPortContract, ZZAPortWhoseDeviceWentAwaySaysSo) {
  auto& port = *this->portUnderTest;
  port.Open();
  this->rig.Vanish();
  ASSERT_TRUE(this->WaitFor([&] { return !port.IsOpen(); })) << "the port did not notice that its device went away";
  const Failure gone{SerialErrorKind::DeviceGone, std::string(kErrNotOpen)};
  EXPECT_EQ(FailureOf([&] { port.PutString("RS\r\n"); }), gone);
  EXPECT_EQ(FailureOf([&] { port.PutChar(0x0D); }), gone);
  EXPECT_EQ(FailureOf([&] { port.GetChar(); }), gone);
  EXPECT_EQ(FailureOf([&] { port.FlushInBuffer(); }), gone);
  EXPECT_EQ(port.InCount(), 0u);
  port.Close();
  EXPECT_EQ(FailureOf([&] { port.PutString("RS\r\n"); }), Fixed(SerialErrorKind::NotOpen));
}

REGISTER_TYPED_TEST_SUITE_P(ComPortContract, OpensAndClosesTheDeviceItNames,
                            OpenRefusalsCarryTheirKindsAndTexts,
                            ASecondOpenerFindsThePortHeldUntilItIsClosed, ClosedPortRefusesEveryTransfer,
                            BytesLeaveExactlyAsQueued, ManyBatchesInARowAllArriveInOrder,
                            CountsWhatWasQueuedAndWhatTheDriverTook,
                            WhatADataEventSendsLeavesInOrderWhenItHasBeenHandled,
                            DataEventCountsTheBytesWaiting, ReadWaitingTakesWhatCameWhileTheLoopWasHeld,
                            FlushInBufferDiscardsUnreadInput, FlushOutBufferDiscardsQueuedOutput,
                            NothingIsWrittenOnceTheStopFlagIsSet,
                            NothingQueuedLeavesAfterAStopOnceTheOutputHasBackedUp, NoDataEventAfterClose,
                            ZZAPortWhoseDeviceWentAwaySaysSo);

}  // namespace qv::test
