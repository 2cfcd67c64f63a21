// The line behind a fake port: what was sent, whole and as a transcript; what the
// instrument "sent", waiting to be read; the flushes; failures on demand. Both fake ports
// are one: the engine's (FakeLink) and the window's (FakeComPort). Pure C++, no test
// framework.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/UpgradeState.h"

namespace qv::test {

// One entry of what crossed the line, in the order it happened.
struct LineEvent {
  enum class Kind {
    Command,     // one PutString
    Burst,       // consecutive PutChar calls until EndBurst: a frame or the end byte
    Read,        // bytes the engine took with GetChar
    SendFailed,  // a PutString or PutChar refused because the port was closed
  };
  Kind kind;
  std::string bytes;
  UpgradeState state;  // the engine's state when the entry began
};

// While closed every call of the port throws SerialError(NotOpen); a read with nothing
// left throws SerialError(BufferEmpty).
class FakeLine {
 public:
  // The instrument's bytes arrive in the input buffer; a closed line receives nothing.
  void Receive(std::string_view bytes);
  // Closing loses whatever was received and not read, as closing a real port does.
  void SetOpen(bool isOpen);
  // What was sent since the last call.
  std::string TakeSent();

  // Where the transcript takes each entry's state from; Idle when not given.
  void SetStateSource(std::function<UpgradeState()> state) { state_ = std::move(state); }
  // Ends the burst of PutChar calls in progress; call it at every handler boundary.
  void EndBurst();
  const std::vector<LineEvent>& Transcript() const { return transcript_; }
  // Bytes as they arrived, each batch with the size the transcript had then: they came
  // after entry at - 1 and before entry at.
  struct Delivery {
    std::size_t at;
    std::string bytes;
  };
  const std::vector<Delivery>& Deliveries() const { return deliveries_; }
  bool LastBurstWasEndByte() const { return lastBurstWasEndByte_; }

  // Called after each command is recorded, and with each burst once it has ended.
  std::function<void(std::string_view command)> onCommand;
  std::function<void(std::string_view burst, UpgradeState state)> onBurst;
  // Called before each read is served.
  std::function<void()> onRead;

  std::string sent;
  // Every byte sent since the line was made, and how many of the last ones the driver has
  // not taken (a line whose far end reads nothing); all the others it has.
  std::uint64_t queuedCount = 0;
  std::uint64_t untaken = 0;
  std::uint64_t AcceptedOfQueued() const { return queuedCount - std::min(untaken, queuedCount); }
  std::deque<char> input;
  int outFlushes = 0;
  int inFlushes = 0;
  // Set directly, the input stays as it is: a test may leave bytes in a closed port.
  bool open = true;

  // Failures of an open line. sendFailure: every send throws it (SystemError).
  // sendsBeforeFailure >= 0: that many sends succeed, then the device is gone. readFailure:
  // every read throws it (SystemError). A send is one PutString or one PutChar.
  std::string sendFailure;
  int sendsBeforeFailure = -1;
  std::string readFailure;

 protected:
  // The port's own calls.
  void Send(std::string_view text);
  void SendByte(std::uint8_t byte);
  std::uint8_t Read();
  void FlushOut();
  void FlushIn();

 private:
  void RequireOpen(bool sending);
  void RequireSendable();
  UpgradeState State() const { return state_ ? state_() : UpgradeState::Idle; }

  std::function<UpgradeState()> state_;
  std::vector<LineEvent> transcript_;
  std::vector<Delivery> deliveries_;
  bool burstOpen_ = false;
  bool lastBurstWasEndByte_ = false;
};

}  // namespace qv::test
