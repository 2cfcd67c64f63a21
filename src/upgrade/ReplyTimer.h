// The reply timer of an upgrade run: a repeating timer of the UI thread whose ticks call
// UpgradeEngine::ReplyTimedOut. Tests drive the ticks by hand.
#pragma once

#include <chrono>

namespace qv {

class ReplyTimer {
 public:
  virtual ~ReplyTimer() = default;
  // Starting a running timer changes nothing; stopping a stopped one changes nothing.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Setting the present value changes nothing; a different value restarts the count of a
  // running timer.
  virtual void SetInterval(std::chrono::milliseconds interval) = 0;
  virtual std::chrono::milliseconds Interval() const = 0;
  virtual bool IsActive() const = 0;
};

}  // namespace qv
