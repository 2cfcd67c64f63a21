// --confirm: after "Programming successful!" the instrument restarts into its new software.
// This asks it again what it carries, as identification does ("\r\n", "IID\r\n", "$PID\r\n",
// each with its reply window, never "$LDR\r"), repeating from the first question until it
// answers or the time is up, and judges what it reports against what was sent. Driven by
// the event loop it runs on, like the run before it; several can share one loop. Needs a
// QCoreApplication.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "serial/DeadlineReplyTimer.h"
#include "serial/ComPort.h"
#include "serial/QtImageCheckRunner.h"
#include "upgrade/Confirmation.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeView.h"

namespace qv {
class UpgradeEngine;
}

namespace qv::console {

// The status line while the restarted instrument is asked.
inline constexpr const char* kConfirmingStatus = "Confirming the upgrade...";

// A new question after a failed one waits this long, so that an instrument that answers
// nonsense at once is not asked in a tight loop.
inline constexpr std::chrono::milliseconds kConfirmRetryPause{250};

struct ConfirmationOutcome {
  // The instrument answered as a QV/5713; what it reported.
  std::optional<qv::InstrumentIdentity> identity;
  qv::ConfirmationVerdict verdict;
};

class UpgradeConfirmation {
 public:
  using Done = std::function<void(const ConfirmationOutcome&)>;

  // Asks the instrument on port, writing through link (which may trace). Once stop is set
  // nothing more is handled or sent. afterHandler runs after every handler (the trace's
  // check). port, link and stop must outlive it.
  UpgradeConfirmation(serial::ComPort& port, qv::SerialLink& link, const std::atomic<bool>& stop,
                      std::function<void()> afterHandler);
  ~UpgradeConfirmation();
  UpgradeConfirmation(const UpgradeConfirmation&) = delete;
  UpgradeConfirmation& operator=(const UpgradeConfirmation&) = delete;

  // Takes over the port's data event and asks for at most wait; done runs once, from a
  // handler, with what came of it. before: what identification found ahead of the upgrade.
  void Start(const qv::InstrumentIdentity& before, std::chrono::seconds wait, Done done);
  // Stops asking at once (a stop signal): nothing more is sent, done does not run.
  void Stop();

 private:
  class View;
  void Ask();
  // Runs handler as an event handler of the confirmation: not after a stop or the end, a
  // serial failure taken as one more failed attempt, then the verdict or the next question.
  void Handle(const std::function<void()>& handler);
  void Conclude(ConfirmationOutcome outcome);

  serial::ComPort& port_;
  const std::atomic<bool>& stop_;
  std::function<void()> afterHandler_;
  std::unique_ptr<View> view_;
  serial::DeadlineReplyTimer replyTimer_;
  serial::QtImageCheckRunner checker_;  // an identification checks no image
  std::unique_ptr<qv::UpgradeEngine> engine_;
  QObject context_;
  QTimer deadline_;
  qv::InstrumentIdentity before_;
  std::chrono::seconds wait_{0};
  Done done_;
  bool over_ = true;
  std::optional<qv::RunOutcome> lastFailure_;
};

}  // namespace qv::console
