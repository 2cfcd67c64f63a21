#include "serial/DeadlineReplyTimer.h"

#include <utility>

namespace qv::serial {

namespace {

using std::chrono::ceil;
using std::chrono::milliseconds;

}  // namespace

DeadlineReplyTimer::DeadlineReplyTimer(std::function<void()> onTick, NowFunction now)
    : onTick_(std::move(onTick)), now_(std::move(now)) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Expire(); });
}

void DeadlineReplyTimer::Start() {
  if (active_) return;
  active_ = true;
  const Clock::time_point now = now_();
  deadline_ = now + interval_;
  Arm(now);
}

void DeadlineReplyTimer::SetInterval(milliseconds interval) {
  if (interval == interval_) return;
  interval_ = interval;
  if (!active_) return;
  const Clock::time_point now = now_();
  deadline_ = now + interval_;
  Arm(now);
}

// The QTimer is moved only when it would fire after the deadline; firing before it costs
// one wake-up and a new arming, which happens at most once per interval.
void DeadlineReplyTimer::Arm(Clock::time_point now) {
  if (timer_.isActive() && armedUntil_ <= deadline_) return;
  const milliseconds wait = deadline_ > now ? ceil<milliseconds>(deadline_ - now) : milliseconds{0};
  armedUntil_ = now + wait;
  timer_.start(wait);
}

void DeadlineReplyTimer::Expire() {
  // The single-shot QTimer is spent once it has fired (this only matters when a test
  // calls in its place).
  timer_.stop();
  // Stopped since it was armed: nothing more to wake up for.
  if (!active_) return;
  const Clock::time_point now = now_();
  if (now < deadline_) {
    Arm(now);
    return;
  }
  // A repeating timer: the next tick is an interval after this one.
  deadline_ = now + interval_;
  Arm(now);
  if (onTick_) onTick_();
}

}  // namespace qv::serial
