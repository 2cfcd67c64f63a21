// ReplyTimer over the window's QTimer. QTimer restarts its count on every start() and
// setInterval(); the engine counts on a start of a running timer changing nothing, and on
// the present interval set again changing nothing, so both are guarded here.
#pragma once

#include <QTimer>

#include "upgrade/ReplyTimer.h"

namespace qv::serial {

class QtReplyTimer final : public qv::ReplyTimer {
 public:
  explicit QtReplyTimer(QTimer& timer) : timer_(timer) {}

  void Start() override;
  void Stop() override { timer_.stop(); }
  void SetInterval(std::chrono::milliseconds interval) override;
  std::chrono::milliseconds Interval() const override { return timer_.intervalAsDuration(); }
  bool IsActive() const override { return timer_.isActive(); }

 private:
  QTimer& timer_;
};

}  // namespace qv::serial
