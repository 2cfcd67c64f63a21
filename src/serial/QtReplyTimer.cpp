/*
 * Passes the engine's timer calls to the window's QTimer, but skips any call that would change
 * nothing.
 */
#include "serial/QtReplyTimer.h"

namespace qv::serial {

void QtReplyTimer::Start() {
  if (!timer_.isActive()) timer_.start();
}

void QtReplyTimer::SetInterval(std::chrono::milliseconds interval) {
  // Setting 500 ms on a timer already at 500 ms leaves its elapsed count as it was.
  if (timer_.intervalAsDuration() != interval) timer_.setInterval(interval);
}

}  // namespace qv::serial
