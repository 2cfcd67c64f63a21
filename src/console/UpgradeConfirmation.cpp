/*
 * Drives an UpgradeEngine in identify-only mode against the restarted instrument and turns its
 * results into a ConfirmationOutcome. Port data, reply timeouts and retries all enter through
 * Handle. Handle ignores them after the end or a stop, and counts a serial failure as one failed
 * attempt. On a finished attempt it either concludes with the identity found or schedules another
 * Ask after a short pause. The deadline timer concludes with no identity once the wait runs out,
 * and Stop and Conclude both set over_, clear the port's data callback and stop the deadline.
 */
#include "console/UpgradeConfirmation.h"

#include "upgrade/SerialError.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::console {

// The engine's view while confirming: it keeps what identification found and how each
// attempt ended, and shows nothing (a question that goes unanswered is asked again, not
// reported).
class UpgradeConfirmation::View final : public qv::UpgradeView {
 public:
  void ShowRunning() override {}
  void ShowIdle() override {}
  void SetStatus(qv::Step) override {}
  void SetProgress(int, int) override {}
  void ShowWarning(const std::string&) override {}
  void Beep() override {}
  void RunEnded(const qv::RunReport& report) override { ended = report.outcome; }
  void Identified(const qv::InstrumentIdentity& found) override { identity = found; }

  std::optional<qv::InstrumentIdentity> identity;
  std::optional<qv::RunOutcome> ended;
};

UpgradeConfirmation::UpgradeConfirmation(serial::ComPort& port, qv::SerialLink& link,
                                         const std::atomic<bool>& stop,
                                         std::function<void()> afterHandler)
    : port_(port),
      stop_(stop),
      afterHandler_(std::move(afterHandler)),
      view_(std::make_unique<View>()),
      replyTimer_([this] { Handle([this] { engine_->ReplyTimedOut(); }); }) {
  engine_ = std::make_unique<qv::UpgradeEngine>(link, replyTimer_, *view_, checker_, std::string());
  engine_->SetIdentifyOnly(true);
  deadline_.setSingleShot(true);
  QObject::connect(&deadline_, &QTimer::timeout, &context_, [this] {
    // A stop or an earlier verdict wins over the deadline; otherwise the attempt in flight is
    // abandoned and the outcome carries no identity.
    if (over_ || stop_.load()) return;
    engine_->Reset();
    Conclude({});
  });
}

UpgradeConfirmation::~UpgradeConfirmation() {
  // Before Start, or after Stop or Conclude, the callback is already cleared; otherwise it would
  // outlive this object.
  if (!over_) port_.SetTriggerAvail(nullptr);
}

void UpgradeConfirmation::Start(const qv::InstrumentIdentity& before, std::chrono::seconds wait,
                                Done done) {
  before_ = before;
  wait_ = wait;
  done_ = std::move(done);
  over_ = false;
  port_.SetTriggerAvail([this](std::uint16_t count) {
    Handle([this, count] { engine_->BytesArrived(count); });
  });
  engine_->Reset();
  deadline_.start(wait);
  // The first question is sent from the event loop rather than from Start, so done only ever runs
  // from a handler.
  QTimer::singleShot(0, &context_, [this] { Handle([this] { Ask(); }); });
}

void UpgradeConfirmation::Stop() {
  if (over_) return;
  over_ = true;
  deadline_.stop();
  engine_->Reset();
  port_.SetTriggerAvail(nullptr);
}

void UpgradeConfirmation::Ask() {
  view_->ended.reset();
  view_->identity.reset();
  engine_->StartOrCancel();
}

void UpgradeConfirmation::Handle(const std::function<void()>& handler) {
  if (over_ || stop_.load()) return;
  try {
    handler();
  } catch (const SerialError&) {
    // The line may come and go while the instrument restarts: the next attempt only asks
    // again.
    engine_->Reset();
    view_->ended = qv::RunOutcome::SerialError;
  }
  if (afterHandler_) afterHandler_();
  // An attempt still running, or a handler that ended nothing, waits for the next event.
  if (!view_->ended || engine_->IsRunning()) return;
  if (*view_->ended == qv::RunOutcome::Identified && view_->identity) {
    Conclude({view_->identity, qv::JudgeConfirmation(before_, *view_->identity)});
    return;
  }
  lastFailure_ = view_->ended;
  view_->ended.reset();
  QTimer::singleShot(kConfirmRetryPause, &context_, [this] { Handle([this] { Ask(); }); });
}

void UpgradeConfirmation::Conclude(ConfirmationOutcome outcome) {
  over_ = true;
  deadline_.stop();
  port_.SetTriggerAvail(nullptr);
  if (!outcome.identity) {
    const bool foreign = lastFailure_ == qv::RunOutcome::WrongModel;
    outcome.verdict = {false, std::string(foreign ? "it did not answer as a QV/5713" : "it did not answer") +
                                  " within " + std::to_string(wait_.count()) + " s"};
  }
  if (done_) done_(outcome);
}

}  // namespace qv::console
