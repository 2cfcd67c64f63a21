// The engine's world for tests and the fuzzer: a serial link that records what is sent and
// holds what the instrument "sent" (FakeLine), a reply timer on the caller's own clock, and
// a view that records everything the engine tells it. Pure C++, no test framework: the unit tests and
// the fuzz targets link the same fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FakeLine.h"
#include "upgrade/ReplyTimer.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/RunReport.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeState.h"
#include "upgrade/UpgradeView.h"

namespace qv::test {

// The engine's port: the fake line as a SerialLink.
class FakeLink : public SerialLink, public FakeLine {
 public:
  void PutString(std::string_view text) override { Send(text); }
  void PutChar(std::uint8_t byte) override { SendByte(byte); }
  std::size_t InCount() const override { return input.size(); }
  std::uint8_t GetChar() override { return Read(); }
  void FlushOutBuffer() override { FlushOut(); }
  void FlushInBuffer() override { FlushIn(); }
  std::uint64_t QueuedCount() const override { return queuedCount; }
  std::uint64_t AcceptedCount() const override { return AcceptedOfQueued(); }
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
  void RunEnded(const RunReport& report) override;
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
  std::vector<RunReport> reports;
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
