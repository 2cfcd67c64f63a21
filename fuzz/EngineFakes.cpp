/*
 * Fakes the fuzzer's port, reply timer and view. FuzzLink logs each command, each run of PutChar
 * bytes and each run of GetChar bytes as one transcript entry tagged with the engine's state;
 * EndBurst closes a byte run and hands it to onBurst. FuzzTimer fires onTick as Advance spends
 * program time. FuzzView records status and checks progress ranges.
 */
#include "EngineFakes.h"

namespace qv::fuzz {

// A refused send closes any open burst and is logged as SendFailed; refused reads and flushes only
// throw.
void FuzzLink::RequireOpen(bool sending) {
  if (open_) return;
  if (sending) {
    EndBurst();
    transcript_.push_back({LineEvent::Kind::SendFailed, {}, state_()});
  }
  throw SerialError(std::string(kErrNotOpen));
}

void FuzzLink::PutString(std::string_view text) {
  RequireOpen(true);
  EndBurst();
  lastBurstWasEndByte_ = false;
  transcript_.push_back({LineEvent::Kind::Command, std::string(text), state_()});
  onCommand(text);
}

void FuzzLink::PutChar(std::uint8_t byte) {
  RequireOpen(true);
  if (!burstOpen_) {
    transcript_.push_back({LineEvent::Kind::Burst, {}, state_()});
    burstOpen_ = true;
  }
  // No other entry is pushed while a burst is open: Command, Read and SendFailed each call
  // EndBurst first.
  transcript_.back().bytes.push_back(static_cast<char>(byte));
}

std::uint8_t FuzzLink::GetChar() {
  RequireOpen(false);
  if (input_.empty()) throw SerialError(std::string(kErrBufferEmpty));
  onRead();
  EndBurst();
  const std::uint8_t byte = input_.front();
  input_.pop_front();
  // Consecutive GetChar calls share one Read entry.
  if (transcript_.empty() || transcript_.back().kind != LineEvent::Kind::Read) {
    transcript_.push_back({LineEvent::Kind::Read, {}, state_()});
  }
  transcript_.back().bytes.push_back(static_cast<char>(byte));
  return byte;
}

void FuzzLink::FlushOutBuffer() {
  RequireOpen(false);
  EndBurst();
}

void FuzzLink::FlushInBuffer() {
  RequireOpen(false);
  input_.clear();
}

void FuzzLink::Receive(std::string_view bytes) {
  if (!open_) return;
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  deliveries_.push_back({transcript_.size(), std::string(bytes)});
}

void FuzzLink::SetOpen(bool open) {
  open_ = open;
  if (!open_) input_.clear();
}

void FuzzLink::EndBurst() {
  if (!burstOpen_) return;
  burstOpen_ = false;
  const LineEvent& burst = transcript_.back();
  const Burst bytes(burst.bytes.begin(), burst.bytes.end());
  // Set before onBurst, so the callback already sees LastBurstWasEndByte for this burst.
  lastBurstWasEndByte_ = IsEndByte(bytes);
  onBurst(bytes, burst.state);
}

void FuzzTimer::Start() {
  // Starting an active timer keeps its elapsed time.
  if (active_) return;
  active_ = true;
  elapsed_ = std::chrono::milliseconds{0};
}

void FuzzTimer::SetInterval(std::chrono::milliseconds interval) {
  // The same interval keeps the elapsed time; a new one restarts the count.
  if (interval == interval_) return;
  interval_ = interval;
  elapsed_ = std::chrono::milliseconds{0};
}

void FuzzTimer::Advance(std::chrono::milliseconds span) {
  QV_FUZZ_CHECK(!active_ || interval_.count() > 0);
  while (active_ && span.count() > 0) {
    // Example: interval 500, elapsed 300, Advance(900): tick with 700 left, tick with 200 left,
    // then elapsed is 200.
    const auto left = interval_ - elapsed_;
    if (span < left) {
      elapsed_ += span;
      return;
    }
    span -= left;
    elapsed_ = std::chrono::milliseconds{0};
    onTick();
  }
}

void FuzzView::SetStatus(const std::string& text) {
  status = text;
  onStatus(text);
}

void FuzzView::SetProgress(int position, int maximum) {
  QV_FUZZ_CHECK_MSG(maximum >= 0 && maximum <= 127, std::to_string(maximum));
  QV_FUZZ_CHECK_MSG(position >= 0 && position <= maximum,
                    std::to_string(position) + " of " + std::to_string(maximum));
}

}  // namespace qv::fuzz
