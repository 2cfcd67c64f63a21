// The headless front end: one upgrade run (or identification) on the same engine as the
// window, status on stdout, messages on stderr, the outcome in the exit code. Needs a
// QCoreApplication.
#pragma once

#include <ostream>

#include "console/LaunchOptions.h"
#include "serial/ComPort.h"

namespace qv::app {

// Runs one HeadlessSession on port with options until it is over and returns its exit
// code: ExitCodeFor the run's outcome (a serial error that leaves a handler ends the run
// as SerialError), 2 when no port could be opened or the trace file is refused, 128 + n
// when signal n stopped it. Once a stop has arrived (SignalBridge::StopFlag), no reply and
// no tick is handled any more. drawProgress: the bar goes to err.
int RunHeadless(const LaunchOptions& options, ComPort& port, std::ostream& out,
                std::ostream& err, bool drawProgress);

}  // namespace qv::app
