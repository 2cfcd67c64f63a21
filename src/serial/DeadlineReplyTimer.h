// ReplyTimer for the transfer's hot path. The engine stops and restarts its reply window
// on every data event, which at 115200 baud means thousands of times a second; over a
// QTimer each of those is a timer unregistered and registered again in the event
// dispatcher. Here a restart only moves a deadline: one QTimer stays armed no later than
// the deadline, and when it fires early (the deadline moved on) it is armed again for
// the rest. Ticks come as a QTimer's would: once per interval while the timer runs,
// each a full interval after the previous one or after the (re)start.
#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

#include "upgrade/ReplyTimer.h"

namespace qv::serial {

class DeadlineReplyTimer final : public qv::ReplyTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // onTick runs for every tick; now reads the clock (tests pass their own).
  explicit DeadlineReplyTimer(std::function<void()> onTick, NowFunction now = Clock::now);

  void Start() override;
  // The QTimer stays armed; when it fires it finds the timer stopped and disarms.
  void Stop() override { active_ = false; }
  void SetInterval(std::chrono::milliseconds interval) override;
  std::chrono::milliseconds Interval() const override { return interval_; }
  bool IsActive() const override { return active_; }

  // What the QTimer's expiry does; public so that tests can stand in for the event loop.
  void Expire();
  // Whether the underlying QTimer is armed, and the wait it was last armed with.
  bool Armed() const { return timer_.isActive(); }
  std::chrono::milliseconds ArmedFor() const { return timer_.intervalAsDuration(); }

 private:
  void Arm(Clock::time_point now);

  std::function<void()> onTick_;
  NowFunction now_;
  QTimer timer_;
  std::chrono::milliseconds interval_{0};
  bool active_ = false;
  Clock::time_point deadline_{};
  // When the armed QTimer fires; meaningful while timer_ is active.
  Clock::time_point armedUntil_{};
};

}  // namespace qv::serial
