/*
 * Implements the timer and view fakes: FakeTimer fires onTick for each whole interval that a
 * test's Advance passes over, and RecordingView appends every call to calls, keeps the latest
 * values and then invokes the hook set for that kind of call.
 */
#include "EngineFakes.h"

#include <stdexcept>
#include <utility>

namespace qv::test {

using namespace std::chrono_literals;

// ---- FakeTimer ---------------------------------------------------------------------------

void FakeTimer::Start() {
  // Starting a timer that is already running keeps its elapsed time, so a partial interval still
  // counts.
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
  // Example: with interval 500 ms, elapsed 200 and span 800, the first tick uses 300 and the
  // second the next 500, leaving elapsed 0; a span that exactly reaches a tick fires it. If onTick
  // stops the timer, the loop ends.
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
  // The hook is cleared before it runs, so it runs once even if it raises another warning.
  if (duringWarning) std::exchange(duringWarning, nullptr)();
  if (onWarning) onWarning(text);
}

void RecordingView::Beep() {
  calls.push_back(Call::Beep);
  ++beeps;
  if (onBeep) onBeep();
}

void RecordingView::RunEnded(const RunReport& report) {
  calls.push_back(Call::Ended);
  outcomes.push_back(report.outcome);
  reports.push_back(report);
  if (onEnded) onEnded(report.outcome);
}

}  // namespace qv::test
