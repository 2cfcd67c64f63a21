// The engine's world for the fuzzer: a port that can be closed under the engine and keeps a
// transcript of everything sent and read, a reply timer on a clock the program advances,
// and a view that hands every status, progress and warning to the driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "upgrade/ReplyTimer.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeState.h"
#include "upgrade/UpgradeView.h"

namespace qv::fuzz {

// One entry of what crossed the line, in the order it happened.
struct LineEvent {
  enum class Kind {
    Command,     // one PutString
    Burst,       // consecutive PutChar calls within one handler: a frame or the end byte
    Read,        // bytes the engine took with GetChar
    SendFailed,  // a PutString or PutChar refused because the port was closed
  };
  Kind kind;
  std::string bytes;
  UpgradeState state;  // the engine's state when the entry began
};

class FuzzLink : public SerialLink {
 public:
  explicit FuzzLink(std::function<UpgradeState()> state) : state_(std::move(state)) {}

  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override { return open_ ? input_.size() : 0; }
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;

  // The instrument's bytes arrive in the input buffer; a closed port receives nothing.
  void Receive(std::string_view bytes);
  std::size_t Unread() const { return input_.size(); }
  bool IsOpen() const { return open_; }
  // Closing loses whatever was received and not read, as closing a real port does.
  void SetOpen(bool open);
  // Ends the burst of PutChar calls in progress; called at every handler boundary.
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
  std::function<void(std::string_view command)> onCommand = [](std::string_view) {};
  std::function<void(const Burst& burst, UpgradeState state)> onBurst =
      [](const Burst&, UpgradeState) {};
  // Called before each GetChar is served.
  std::function<void()> onRead = [] {};

 private:
  void RequireOpen(bool sending);

  std::function<UpgradeState()> state_;
  bool open_ = true;
  std::deque<std::uint8_t> input_;
  std::vector<LineEvent> transcript_;
  std::vector<Delivery> deliveries_;
  bool burstOpen_ = false;
  bool lastBurstWasEndByte_ = false;
};

// A repeating timer on the program's clock: Advance() fires the ticks that fall due.
class FuzzTimer : public ReplyTimer {
 public:
  void Start() override;
  void Stop() override { active_ = false; }
  void SetInterval(std::chrono::milliseconds interval) override;
  std::chrono::milliseconds Interval() const override { return interval_; }
  bool IsActive() const override { return active_; }

  void Advance(std::chrono::milliseconds span);

  std::function<void()> onTick = [] {};

 private:
  bool active_ = false;
  std::chrono::milliseconds interval_{500};
  std::chrono::milliseconds elapsed_{0};
};

class FuzzView : public UpgradeView {
 public:
  void ShowProgramPage() override {}
  void SetConnectLabelEnabled(bool enabled) override { connectLabelEnabled = enabled; }
  void SetPortListEnabled(bool enabled) override { portListEnabled = enabled; }
  void SetStatus(const std::string& text) override;
  std::string ButtonCaption() const override { return caption; }
  void SetButtonCaption(const std::string& text) override { caption = text; }
  void SetButtonEnabled(bool) override {}
  void SetProgress(int position, int maximum) override;
  void ShowWarning(const std::string& text) override { onWarning(text); }
  void Beep() override { ++beeps; }

  bool connectLabelEnabled = false;
  bool portListEnabled = false;
  std::string caption = "ProgramButton";
  std::string status;
  int beeps = 0;
  std::function<void(const std::string&)> onStatus = [](const std::string&) {};
  // Runs while the box is open: events handled inside it are nested in the caller.
  std::function<void(const std::string&)> onWarning = [](const std::string&) {};
};

}  // namespace qv::fuzz
