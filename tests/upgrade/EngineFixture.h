// Fakes for the engine's world and a fixture that wires them: a link that records what is
// sent and holds what the instrument "sent", a timer driven by the test's own clock, and a
// view that records everything shown.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "upgrade/Protocol.h"
#include "FakeImageCheckRunner.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::testing {

using namespace std::chrono_literals;

class FakeLink : public SerialLink {
 public:
  void PutString(std::string_view text) override {
    RequireOpen();
    sent.append(text);
  }
  void PutChar(std::uint8_t byte) override {
    RequireOpen();
    sent.push_back(static_cast<char>(byte));
  }
  std::size_t InCount() const override { return input.size(); }
  std::uint8_t GetChar() override {
    RequireOpen();
    if (input.empty()) throw SerialError(std::string(kErrBufferEmpty));
    const auto c = static_cast<std::uint8_t>(input.front());
    input.pop_front();
    return c;
  }
  void FlushOutBuffer() override {
    RequireOpen();
    ++outFlushes;
  }
  void FlushInBuffer() override {
    RequireOpen();
    ++inFlushes;
    input.clear();
  }

  // What was sent since the last call.
  std::string TakeSent() {
    std::string s;
    s.swap(sent);
    return s;
  }

  std::string sent;
  std::deque<char> input;
  int outFlushes = 0;
  int inFlushes = 0;
  bool open = true;

 private:
  void RequireOpen() const {
    if (!open) throw SerialError(std::string(kErrNotOpen));
  }
};

// A repeating timer on the test's clock: Advance() fires the ticks that fall due.
class FakeTimer : public ReplyTimer {
 public:
  void Start() override {
    if (active) return;
    active = true;
    elapsed = 0ms;
  }
  void Stop() override { active = false; }
  void SetInterval(std::chrono::milliseconds value) override {
    if (value == interval) return;
    interval = value;
    elapsed = 0ms;
  }
  std::chrono::milliseconds Interval() const override { return interval; }
  bool IsActive() const override { return active; }

  void Advance(std::chrono::milliseconds span) {
    while (active && span > 0ms) {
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

  std::function<void()> onTick = [] {};
  bool active = false;
  std::chrono::milliseconds interval = 500ms;
  std::chrono::milliseconds elapsed = 0ms;
  int ticks = 0;
};

class FakeView : public UpgradeView {
 public:
  void ShowProgramPage() override { programPageShown = true; }
  void SetConnectLabelEnabled(bool enabled) override { connectLabelEnabled = enabled; }
  void SetPortListEnabled(bool enabled) override { portListEnabled = enabled; }
  void SetStatus(const std::string& text) override {
    status = text;
    statuses.push_back(text);
  }
  std::string ButtonCaption() const override { return caption; }
  void SetButtonCaption(const std::string& text) override { caption = text; }
  void SetButtonEnabled(bool enabled) override { buttonEnabled = enabled; }
  void SetProgress(int p, int max) override {
    position = p;
    maximum = max;
    positions.push_back(p);
  }
  void ShowWarning(const std::string& text) override {
    warnings.push_back(text);
    if (duringWarning) {
      auto hook = std::move(duringWarning);
      duringWarning = nullptr;
      hook();
    }
  }
  void Beep() override { ++beeps; }

  bool programPageShown = false;
  bool connectLabelEnabled = false;
  bool portListEnabled = false;
  bool buttonEnabled = false;
  std::string status = "ProgramStatus";
  std::string caption = "ProgramButton";
  std::vector<std::string> statuses;
  std::vector<std::string> warnings;
  std::vector<int> positions;
  int position = 0;
  int maximum = 100;
  int beeps = 0;
  // Runs once inside the next warning box, as events delivered by the box's own loop do.
  std::function<void()> duringWarning;
};

// An engine on fakes, idle as after start-up, with its images in a temporary folder.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : folder_(MakeFolder()), engine_(link_, timer_, view_, checker_, folder_.string()) {
    timer_.onTick = [this] { engine_.CommTimerTimer(); };
    checker_.SetHandlers(
        [this](std::vector<ImageCheckRunner::Checked> checked) {
          engine_.ImageCheckDone(std::move(checked));
        },
        [this](int percent) { engine_.ImageCheckProgress(percent); });
    engine_.ClearFlags();
    engine_.ConnectResetClick();
  }
  ~EngineTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The instrument sends bytes in one batch: one data event with every unread byte counted.
  void Receive(std::string_view bytes) {
    link_.input.insert(link_.input.end(), bytes.begin(), bytes.end());
    engine_.SerialPortTriggerAvail(static_cast<std::uint16_t>(link_.input.size()));
  }
  void Click() { engine_.ProgramButtonClick(); }
  void Wait(std::chrono::milliseconds span) { timer_.Advance(span); }

  void WriteImage(const std::string& name, std::string_view content) const;
  // Both images, each the three-line 56-byte file (S0, one S3 record, S7).
  void WriteSmallImages() const;

  // Start, "?", identification and chemistry set replies; stops after "$PID\r\n" is answered.
  void Identify(std::string_view identification, std::string_view chemistry);
  // Identify, then wait out the loader start and answer the empty line with "Ready".
  void ReachLoader(std::string_view identification, std::string_view chemistry);

  static std::filesystem::path MakeFolder();

  FakeLink link_;
  FakeTimer timer_;
  FakeView view_;
  // Checks at once unless told to hold the check.
  FakeImageCheckRunner checker_;
  std::filesystem::path folder_;
  UpgradeEngine engine_;
};

// The three lines of the small test image: 16 + 24 + 16 = 56 bytes.
inline constexpr std::string_view kS0Line = "S0050000414277\r\n";
inline constexpr std::string_view kS3Line = "S3090001000001020304EB\r\n";
inline constexpr std::string_view kS7Line = "S70500010000F9\r\n";
// The frame of kS3Line on the wire.
inline const std::string kS3Frame("\x09\x00\x01\x00\x00\x01\x02\x03\x04\xEB", 10);

}  // namespace qv::testing
