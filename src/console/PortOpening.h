// Which port a console run takes: the one --port names, or the first of ports 1..8 that
// opens, as the window does at start-up.
#pragma once

#include "console/LaunchOptions.h"
#include "console/ConsoleView.h"
#include "serial/ComPort.h"

namespace qv::console {

// Opens the port of a selection of one port, or without a choice the first of ports 1..8
// that opens. False, with the error and notes said on view (when none opens: each port and
// why it was not taken), when there is none to be had.
bool OpenConsolePort(const PortSelection& selection, serial::ComPort& port, ConsoleView& view);

}  // namespace qv::console
