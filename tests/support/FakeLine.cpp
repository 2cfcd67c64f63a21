/*
 * Implements the fake line. Each send passes the open and failure checks, grows sent and
 * queuedCount, and is logged in the transcript, where consecutive PutChar bytes share one Burst
 * entry until something else ends it, and consecutive reads share one Read entry. Received bytes
 * wait in input and are logged apart, against the transcript's size, in deliveries_.
 */
#include "FakeLine.h"

#include <utility>

#include "upgrade/SerialError.h"

namespace qv::test {

void FakeLine::RequireOpen(bool sending) {
  if (open) return;
  // Only a refused send is recorded; a closed read or flush throws without a transcript entry.
  if (sending) {
    EndBurst();
    transcript_.push_back({LineEvent::Kind::SendFailed, {}, State()});
  }
  throw SerialError(SerialErrorKind::NotOpen);
}

void FakeLine::RequireSendable() {
  RequireOpen(true);
  if (!sendFailure.empty()) throw SerialError(SerialErrorKind::SystemError, sendFailure);
  // -1 never fails, 0 fails every send, and a positive count is spent one per send. Example: 2
  // lets two sends through and the third throws DeviceGone.
  if (sendsBeforeFailure == 0) throw SerialError(SerialErrorKind::DeviceGone, "Input/output error");
  if (sendsBeforeFailure > 0) --sendsBeforeFailure;
}

void FakeLine::Send(std::string_view text) {
  RequireSendable();
  EndBurst();
  lastBurstWasEndByte_ = false;
  sent.append(text);
  queuedCount += text.size();
  transcript_.push_back({LineEvent::Kind::Command, std::string(text), State()});
  if (onCommand) onCommand(text);
}

void FakeLine::SendByte(std::uint8_t byte) {
  RequireSendable();
  sent.push_back(static_cast<char>(byte));
  ++queuedCount;
  // transcript_.back() is the open burst, because every call that adds another entry ends the
  // burst first.
  if (!burstOpen_) {
    transcript_.push_back({LineEvent::Kind::Burst, {}, State()});
    burstOpen_ = true;
  }
  transcript_.back().bytes.push_back(static_cast<char>(byte));
}

std::uint8_t FakeLine::Read() {
  RequireOpen(false);
  if (!readFailure.empty()) throw SerialError(SerialErrorKind::SystemError, readFailure);
  if (input.empty()) throw SerialError(SerialErrorKind::BufferEmpty);
  if (onRead) onRead();
  EndBurst();
  const char byte = input.front();
  input.pop_front();
  // A read right after a read extends that entry, so a run of GetChar calls is one Read event.
  if (transcript_.empty() || transcript_.back().kind != LineEvent::Kind::Read) {
    transcript_.push_back({LineEvent::Kind::Read, {}, State()});
  }
  transcript_.back().bytes.push_back(byte);
  return static_cast<std::uint8_t>(byte);
}

void FakeLine::FlushOut() {
  RequireOpen(false);
  EndBurst();
  ++outFlushes;
}

void FakeLine::FlushIn() {
  RequireOpen(false);
  ++inFlushes;
  input.clear();
}

void FakeLine::Receive(std::string_view bytes) {
  if (!open) return;
  input.insert(input.end(), bytes.begin(), bytes.end());
  deliveries_.push_back({transcript_.size(), std::string(bytes)});
}

void FakeLine::SetOpen(bool isOpen) {
  open = isOpen;
  if (!open) input.clear();
}

std::string FakeLine::TakeSent() { return std::exchange(sent, {}); }

void FakeLine::EndBurst() {
  if (!burstOpen_) return;
  burstOpen_ = false;
  const LineEvent& burst = transcript_.back();
  // The end byte is a lone NUL byte; the length is given explicitly because a literal "\0" alone
  // would read as empty.
  lastBurstWasEndByte_ = burst.bytes == std::string_view("\0", 1);
  if (onBurst) onBurst(burst.bytes, burst.state);
}

}  // namespace qv::test
