// The bytes a port is asked to send, held until the code that sends them is over, so that
// they leave together: inside a data event when the event has been handled (the record
// frame that answers an acknowledgement goes to the driver at once, in one write),
// elsewhere (commands from a timer tick or a click) at the start of the next event-loop
// pass. Every byte thus leaves through the port's own send, which looks at the stop flag
// first. All calls on the port's thread.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <string_view>

namespace qv::serial {

class HeldOutput {
 public:
  using Send = std::function<void(std::string bytes)>;

  // send takes the held bytes when they are due to leave; the deferred sends run on
  // context's thread, and not after context has gone.
  HeldOutput(QObject* context, Send send) : context_(context), send_(std::move(send)) {}

  // Holds bytes: they leave when the data event being handled is over, or at the start of
  // the next event-loop pass outside one.
  void Hold(std::string_view bytes);
  // Whether a data event is being handled.
  bool InEvent() const { return depth_ > 0; }
  // Forgets what is held (a flush, a close).
  void Drop() { held_.clear(); }

  // Calls handler as a data event. Every level, when it is over, sends all that is held,
  // in order: a nested event (inside a message box of the outer one) does not keep its
  // bytes waiting for the box to close.
  void HandleEvent(const std::function<void()>& handler);

 private:
  void Release();
  void PostRelease();

  QObject* context_;
  Send send_;
  std::string held_;
  int depth_ = 0;
  bool posted_ = false;
};

}  // namespace qv::serial
