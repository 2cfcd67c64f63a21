#include "EngineFakes.h"

#include <stdexcept>
#include <utility>

namespace qv::test {

using namespace std::chrono_literals;

// ---- FakeLink ----------------------------------------------------------------------------

void FakeLink::RequireOpen(bool sending) {
  if (open) return;
  if (sending) {
    EndBurst();
    transcript_.push_back({LineEvent::Kind::SendFailed, {}, State()});
  }
  throw SerialError(SerialErrorKind::NotOpen);
}

void FakeLink::PutString(std::string_view text) {
  RequireOpen(true);
  EndBurst();
  lastBurstWasEndByte_ = false;
  sent.append(text);
  transcript_.push_back({LineEvent::Kind::Command, std::string(text), State()});
  if (onCommand) onCommand(text);
}

void FakeLink::PutChar(std::uint8_t byte) {
  RequireOpen(true);
  sent.push_back(static_cast<char>(byte));
  if (!burstOpen_) {
    transcript_.push_back({LineEvent::Kind::Burst, {}, State()});
    burstOpen_ = true;
  }
  transcript_.back().bytes.push_back(static_cast<char>(byte));
}

std::uint8_t FakeLink::GetChar() {
  RequireOpen(false);
  if (input.empty()) throw SerialError(SerialErrorKind::BufferEmpty);
  if (onRead) onRead();
  EndBurst();
  const char byte = input.front();
  input.pop_front();
  if (transcript_.empty() || transcript_.back().kind != LineEvent::Kind::Read) {
    transcript_.push_back({LineEvent::Kind::Read, {}, State()});
  }
  transcript_.back().bytes.push_back(byte);
  return static_cast<std::uint8_t>(byte);
}

void FakeLink::FlushOutBuffer() {
  RequireOpen(false);
  EndBurst();
  ++outFlushes;
}

void FakeLink::FlushInBuffer() {
  RequireOpen(false);
  ++inFlushes;
  input.clear();
}

void FakeLink::Receive(std::string_view bytes) {
  if (!open) return;
  input.insert(input.end(), bytes.begin(), bytes.end());
  deliveries_.push_back({transcript_.size(), std::string(bytes)});
}

void FakeLink::SetOpen(bool isOpen) {
  open = isOpen;
  if (!open) input.clear();
}

std::string FakeLink::TakeSent() { return std::exchange(sent, {}); }

void FakeLink::EndBurst() {
  if (!burstOpen_) return;
  burstOpen_ = false;
  const LineEvent& burst = transcript_.back();
  lastBurstWasEndByte_ = burst.bytes == std::string_view("\0", 1);
  if (onBurst) onBurst(burst.bytes, burst.state);
}

// ---- FakeTimer ---------------------------------------------------------------------------

void FakeTimer::Start() {
  if (active) return;
  active = true;
  elapsed = 0ms;
}

void FakeTimer::SetInterval(std::chrono::milliseconds value) {
  if (value == interval) return;
  interval = value;
  elapsed = 0ms;
}

void FakeTimer::Advance(std::chrono::milliseconds span) {
  while (active && span > 0ms) {
    if (interval <= 0ms) throw std::logic_error("the reply timer runs with no interval");
    const auto left = interval - elapsed;
    if (span < left) {
      elapsed += span;
      return;
    }
    span -= left;
    elapsed = 0ms;
    ++ticks;
    onTick();
  }
}

// ---- RecordingView -----------------------------------------------------------------------

void RecordingView::ShowRunning() {
  calls.push_back(Call::Running);
  running = true;
}

void RecordingView::ShowIdle() {
  calls.push_back(Call::Idle);
  running = false;
  ++idleForms;
  status = IdleStatus();
}

void RecordingView::SetStatus(Step step) {
  calls.push_back(Call::Status);
  status = StatusText(step);
  statuses.push_back(status);
}

void RecordingView::SetProgress(int p, int max) {
  calls.push_back(Call::Progress);
  position = p;
  maximum = max;
  positions.push_back(p);
  if (onProgress) onProgress(p, max);
}

void RecordingView::ShowWarning(const std::string& text) {
  calls.push_back(Call::Warning);
  warnings.push_back(text);
  if (duringWarning) std::exchange(duringWarning, nullptr)();
  if (onWarning) onWarning(text);
}

void RecordingView::Beep() {
  calls.push_back(Call::Beep);
  ++beeps;
  if (onBeep) onBeep();
}

void RecordingView::RunEnded(RunOutcome outcome) {
  calls.push_back(Call::Ended);
  outcomes.push_back(outcome);
  if (onEnded) onEnded(outcome);
}

}  // namespace qv::test
