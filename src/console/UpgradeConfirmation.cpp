#include "console/UpgradeConfirmation.h"

#include <QEventLoop>
#include <QTimer>

#include "console/DeadlineReplyTimer.h"
#include "serial/QtImageCheckRunner.h"
#include "upgrade/SerialError.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::app {

namespace {

// The engine's view while confirming: it keeps what identification found and how each
// attempt ended, and shows nothing (a question that goes unanswered is asked again, not
// reported).
class ConfirmationView final : public qv::UpgradeView {
 public:
  void ShowRunning() override {}
  void ShowIdle() override {}
  void SetStatus(const std::string&) override {}
  void SetProgress(int, int) override {}
  void ShowWarning(const std::string&) override {}
  void Beep() override {}
  void RunEnded(qv::RunOutcome outcome) override { ended = outcome; }
  void Identified(const qv::InstrumentIdentity& found) override { identity = found; }

  std::optional<qv::InstrumentIdentity> identity;
  std::optional<qv::RunOutcome> ended;
};

}  // namespace

ConfirmationOutcome ConfirmUpgrade(ComPort& port, qv::SerialLink& link, SignalBridge& bridge,
                                   const qv::InstrumentIdentity& before,
                                   std::chrono::seconds wait,
                                   const std::function<void()>& afterHandler) {
  ConfirmationOutcome result;
  ConfirmationView view;
  std::function<void()> tick;
  DeadlineReplyTimer replyTimer([&] {
    if (tick) tick();
  });
  QtImageCheckRunner checker;  // an identification checks no image
  qv::UpgradeEngine engine(link, replyTimer, view, checker, {});
  engine.SetIdentifyOnly(true);
  QEventLoop loop;
  const std::atomic<bool>& stopped = SignalBridge::StopFlag();

  const auto ask = [&] {
    if (stopped.load()) return;
    view.ended.reset();
    view.identity.reset();
    engine.ProgramButtonClick();
  };
  std::optional<qv::RunOutcome> lastFailure;
  // After every handler: an attempt that has ended is judged, or repeated after a pause.
  std::function<void(const std::function<void()>&)> handle;
  handle = [&](const std::function<void()>& handler) {
    if (stopped.load()) return;
    try {
      handler();
    } catch (const SerialError&) {
      // The line may come and go while the instrument restarts: the next attempt opens
      // nothing new, it only asks again.
      engine.ConnectResetClick();
    }
    if (afterHandler) afterHandler();
    if (!view.ended || engine.IsRunning()) return;
    if (*view.ended == qv::RunOutcome::Identified && view.identity) {
      result.identity = view.identity;
      result.verdict = qv::JudgeConfirmation(before, *view.identity);
      loop.quit();
      return;
    }
    lastFailure = view.ended;
    view.ended.reset();
    QTimer::singleShot(kConfirmRetryPause, &loop, [&] { handle(ask); });
  };

  port.SetTriggerAvail([&](std::uint16_t count) { handle([&] { engine.SerialPortTriggerAvail(count); }); });
  tick = [&] { handle([&] { engine.CommTimerTimer(); }); };
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    engine.ConnectResetClick();
    loop.quit();
  });
  QObject::connect(&bridge, &SignalBridge::Raised, &loop, [&](int) {
    engine.ConnectResetClick();
    result.stopped = true;
    loop.quit();
  });
  engine.ConnectResetClick();
  deadline.start(wait);
  QTimer::singleShot(0, &loop, [&] { handle(ask); });
  loop.exec();
  port.SetTriggerAvail(nullptr);
  if (stopped.load()) result.stopped = true;
  if (!result.identity && !result.stopped) {
    const bool foreign = lastFailure == qv::RunOutcome::WrongModel;
    result.verdict = {false, std::string(foreign ? "it did not answer as a QV/5713" : "it did not answer") +
                                 " within " + std::to_string(wait.count()) + " s"};
  }
  return result;
}

}  // namespace qv::app
