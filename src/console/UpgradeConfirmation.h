// --confirm: after "Programming successful!" the instrument restarts into its new software.
// This asks it again what it carries, as identification does ("\r\n", "IID\r\n", "$PID\r\n",
// each with its reply window, never "$LDR\r"), repeating from the first question until
// it answers or the time is up, and judges what it reports against what was sent.
// Needs a QCoreApplication; runs its own event loop on the caller's thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "console/SignalBridge.h"
#include "serial/ComPort.h"
#include "upgrade/Confirmation.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeView.h"

namespace qv::app {

// The status line while the restarted instrument is asked.
inline constexpr const char* kConfirmingStatus = "Confirming the upgrade...";

// A new question after a failed one waits this long, so that an instrument that answers
// nonsense at once is not asked in a tight loop.
inline constexpr std::chrono::milliseconds kConfirmRetryPause{250};

struct ConfirmationOutcome {
  // The instrument answered as a QV/5713; what it reported.
  std::optional<qv::InstrumentIdentity> identity;
  qv::ConfirmationVerdict verdict;
  // A stop signal arrived meanwhile: nothing more was sent.
  bool stopped = false;
};

// Asks the instrument on port (written through link, which may trace) for at most wait.
// before is what identification found ahead of the upgrade. afterHandler runs after every
// handler (the trace's check). A stop (SignalBridge) ends it at once.
ConfirmationOutcome ConfirmUpgrade(ComPort& port, qv::SerialLink& link, SignalBridge& bridge,
                                   const qv::InstrumentIdentity& before,
                                   std::chrono::seconds wait,
                                   const std::function<void()>& afterHandler);

}  // namespace qv::app
