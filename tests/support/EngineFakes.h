// The engine's world for tests and the fuzzer: a serial link that records what is sent and
// holds what the instrument "sent", a reply timer on the caller's own clock, and a view that
// records everything the engine tells it. Pure C++, no test framework: the unit tests and
// the fuzz targets link the same fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/ReplyTimer.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeState.h"
#include "upgrade/UpgradeView.h"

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

// A port that is open unless told otherwise. While closed every call throws
// SerialError(NotOpen); GetChar with nothing left throws SerialError(BufferEmpty).
class FakeLink : public SerialLink {
 public:
  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override { return input.size(); }
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;

  // The instrument's bytes arrive in the input buffer; a closed port receives nothing.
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
  // Called before each GetChar is served.
  std::function<void()> onRead;

  std::string sent;
  std::deque<char> input;
  int outFlushes = 0;
  int inFlushes = 0;
  // Set directly, the input stays as it is: a test may leave bytes in a closed port.
  bool open = true;

 private:
  void RequireOpen(bool sending);
  UpgradeState State() const { return state_ ? state_() : UpgradeState::Idle; }

  std::function<UpgradeState()> state_;
  std::vector<LineEvent> transcript_;
  std::vector<Delivery> deliveries_;
  bool burstOpen_ = false;
  bool lastBurstWasEndByte_ = false;
};

// A repeating timer on the caller's clock: Advance() fires the ticks that fall due.
class FakeTimer : public ReplyTimer {
 public:
  void Start() override;
  void Stop() override { active = false; }
  void SetInterval(std::chrono::milliseconds value) override;
  std::chrono::milliseconds Interval() const override { return interval; }
  bool IsActive() const override { return active; }

  // Throws std::logic_error when the timer runs with an interval that is not positive: it
  // would tick without end.
  void Advance(std::chrono::milliseconds span);

  std::function<void()> onTick = [] {};
  bool active = false;
  std::chrono::milliseconds interval{500};
  std::chrono::milliseconds elapsed{0};
  int ticks = 0;
};

// Records what the engine tells a front end. Its status reads IdleStatus() after each idle
// form, as a front end's status line does.
class RecordingView : public UpgradeView {
 public:
  enum class Call { Running, Idle, Status, Progress, Warning, Beep, Ended };

  void ShowRunning() override;
  void ShowIdle() override;
  void SetStatus(Step step) override;
  void SetProgress(int p, int max) override;
  void ShowWarning(const std::string& text) override;
  void Beep() override;
  void RunEnded(RunOutcome outcome) override;
  void Identified(const InstrumentIdentity& identity) override { identities.push_back(identity); }
  void Sent(Area area, std::size_t bytes, bool record) override {
    Totals& totals = area == Area::Application ? applicationSent : dataSent;
    totals.bytes += bytes;
    totals.records += record ? 1 : 0;
  }

  // Every call, in order.
  std::vector<Call> calls;
  bool running = false;
  int idleForms = 0;
  std::string status = "ProgramStatus";
  std::vector<std::string> statuses;
  std::vector<std::string> warnings;
  std::vector<int> positions;
  int position = 0;
  int maximum = 100;
  int beeps = 0;
  std::vector<RunOutcome> outcomes;
  std::vector<InstrumentIdentity> identities;
  struct Totals {
    std::size_t bytes = 0;
    int records = 0;
  };
  Totals applicationSent;
  Totals dataSent;

  // Runs once inside the next warning box, as events delivered by the box's own loop do.
  std::function<void()> duringWarning;
  // Called on each call of their kind, after it is recorded (onWarning inside the box).
  std::function<void(const std::string& text)> onWarning;
  std::function<void(int position, int maximum)> onProgress;
  std::function<void()> onBeep;
  std::function<void(RunOutcome outcome)> onEnded;
};

}  // namespace qv::test
