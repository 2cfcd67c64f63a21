// PortShell over a scripted backend: the failures no pseudo-terminal produces on demand, a
// write the system refuses while the port stays open, and one that finds the device gone.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "SerialFailure.h"
#include "serial/PortShell.h"

namespace qv::test {
namespace {

class ScriptedBackend final : public serial::PortBackend {
 public:
  // What the next writes come to, in order; a write past the script takes everything.
  std::deque<WriteResult> writes;
  std::string written;
  bool open = false;

  void SetEvents(Events given) override { events = std::move(given); }
  void Open(const std::string&) override { open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  WriteResult Write(std::string_view bytes) override {
    WriteResult result{bytes.size(), {}};
    if (!writes.empty()) {
      result = writes.front();
      writes.pop_front();
    }
    written.append(bytes.substr(0, result.taken));
    if (result.error && result.error->Kind() == SerialErrorKind::DeviceGone) open = false;
    return result;
  }
  std::size_t Available() const override { return 0; }
  std::optional<std::uint8_t> ReadByte() override { return std::nullopt; }
  std::size_t TakeWaiting() override { return 0; }
  void FlushIn() override {}
  void FlushOut() override {}

  Events events;
};

class PortShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<ScriptedBackend>();
    backend = owned.get();
    port = std::make_unique<serial::PortShell>(std::move(owned));
    port->SetDevice("scripted");
    port->Open();
  }

  // The held bytes leave at the start of the next loop pass.
  static void Release() { QCoreApplication::sendPostedEvents(); }

  ScriptedBackend* backend = nullptr;
  std::unique_ptr<serial::PortShell> port;
};

// A lost write must not pass for sent: the port stays open, and every call after it says
// what the system refused, until the port is opened anew.
TEST_F(PortShellTest, AWriteTheSystemRefusedIsSaidByEveryLaterCall) {
  backend->writes.push_back({2, SerialError(SerialErrorKind::SystemError, "Input/output error")});
  port->PutString("IID\r\n");
  Release();
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(backend->written, "II");
  EXPECT_EQ(port->AcceptedCount(), 2u);
  EXPECT_EQ(port->Unaccepted(), 3u);
  const Failure refused{SerialErrorKind::SystemError, "Input/output error"};
  EXPECT_EQ(FailureOf([&] { port->PutString("RS\r\n"); }), refused);
  EXPECT_EQ(FailureOf([&] { port->PutChar(0x0D); }), refused);
  EXPECT_EQ(FailureOf([&] { port->GetChar(); }), refused);
  EXPECT_EQ(FailureOf([&] { port->FlushOutBuffer(); }), refused);
  EXPECT_EQ(port->QueuedCount(), 5u);

  port->Close();
  port->Open();
  port->PutString("RS\r\n");
  Release();
  EXPECT_EQ(backend->written, "IIRS\r\n");
}

// A failure the backend finds by itself (a write in flight) counts the same.
TEST_F(PortShellTest, AFailureReportedLaterDropsWhatWaits) {
  backend->writes.push_back({0, {}});  // the driver takes nothing now
  port->PutString("IID\r\n");
  Release();
  backend->events.failed(SerialError(SerialErrorKind::SystemError, "The request is not supported"));
  backend->events.writable();
  EXPECT_EQ(backend->written, "") << "the bytes waiting were dropped";
  EXPECT_EQ(FailureOf([&] { port->PutString("RS\r\n"); }),
            (Failure{SerialErrorKind::SystemError, "The request is not supported"}));
}

// The rest of what the driver took only in part follows, in order, once it can take more.
TEST_F(PortShellTest, WhatTheDriverDidNotTakeFollowsWhenItCan) {
  backend->writes.push_back({3, {}});
  backend->writes.push_back({0, {}});
  port->PutString("ABCDEF");
  Release();
  EXPECT_EQ(backend->written, "ABC");
  EXPECT_EQ(port->AcceptedCount(), 3u);
  port->PutString("GH");
  Release();  // the driver still takes nothing
  EXPECT_EQ(backend->written, "ABC");
  backend->events.writable();
  EXPECT_EQ(backend->written, "ABCDEFGH");
  EXPECT_EQ(port->AcceptedCount(), 8u);
  EXPECT_EQ(port->Unaccepted(), 0u);
}

TEST_F(PortShellTest, AWriteThatFindsTheDeviceGoneClosesThePort) {
  backend->writes.push_back({0, SerialError(SerialErrorKind::DeviceGone, "The device is not connected")});
  port->PutString("IID\r\n");
  Release();
  EXPECT_FALSE(port->IsOpen());
  const Failure gone{SerialErrorKind::DeviceGone, std::string(kErrNotOpen)};
  EXPECT_EQ(FailureOf([&] { port->PutString("RS\r\n"); }), gone);
  EXPECT_EQ(FailureOf([&] { port->GetChar(); }), gone);
  port->Close();
  EXPECT_EQ(FailureOf([&] { port->PutString("RS\r\n"); }), Fixed(SerialErrorKind::NotOpen));
}

}  // namespace
}  // namespace qv::test
