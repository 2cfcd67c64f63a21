/*
 * Wraps a timer so repeated Start or SetInterval calls leave a running schedule untouched.
 */
#include "window/QtReplyTimer.h"

namespace qv::window {

void QtReplyTimer::Start() {
  if (!timer_.isActive()) timer_.start();
}

void QtReplyTimer::SetInterval(std::chrono::milliseconds interval) {
  if (timer_.intervalAsDuration() != interval) timer_.setInterval(interval);
}

}  // namespace qv::window
