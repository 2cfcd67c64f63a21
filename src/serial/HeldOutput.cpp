/*
 * Collects outgoing bytes and passes them to send_ together: held during HandleEvent, they go when
 * the handler returns, even by exception; held elsewhere, one queued call on context_ sends them.
 */
#include "serial/HeldOutput.h"

#include <QMetaObject>

#include <utility>

namespace qv::serial {

void HeldOutput::Hold(std::string_view bytes) {
  held_.append(bytes);
  if (depth_ == 0) PostRelease();
}

void HeldOutput::HandleEvent(const std::function<void()>& handler) {
  struct Level {
    HeldOutput& output;
    ~Level() {
      --output.depth_;
      output.Release();
    }
  };
  ++depth_;
  const Level level{*this};
  handler();
}

void HeldOutput::Release() {
  if (held_.empty()) return;
  send_(std::exchange(held_, {}));
}

void HeldOutput::PostRelease() {
  if (posted_) return;
  posted_ = true;
  QMetaObject::invokeMethod(
      context_,
      [this] {
        posted_ = false;
        // A handler running now sends them itself when it returns.
        if (depth_ == 0) Release();
      },
      Qt::QueuedConnection);
}

}  // namespace qv::serial
