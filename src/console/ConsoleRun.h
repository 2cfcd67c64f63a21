// The console run of --headless and --identify on n >= 1 ports, on one event loop: each
// port has its own session (engine, port, view, service record row) and a failure on one
// port never touches the others. Each session identifies its instrument first and then
// checks the images that instrument is due, so a damaged image fails only the ports that
// need it. SIGINT and SIGTERM stop every run.
//
// One port (one --port, or none: the first of ports 1..8 that opens) says its lines as
// they are, with the bar on a terminal; several ports (a list, or "all") tag each line
// with its port, keep live rows on a terminal and end with one result per port (--json)
// and then a summary table or object. Needs a QCoreApplication.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "console/LaunchOptions.h"
#include "serial/ComPort.h"

namespace qv::console {

// Makes a closed port for one run; every port it makes stops writing once a stop arrives.
using PortFactory = std::function<std::shared_ptr<serial::ComPort>()>;

// Runs on options.ports until every run is over and returns the exit code (ConsoleExitCode
// of the runs); 2 as well when none of the ports can be had or two name the same device.
// Once a stop has arrived (SignalBridge::StopFlag), no reply and no tick is handled any
// more. terminal: stderr is a terminal, where the bar (one port) or the live rows
// (several) go.
int RunOnPorts(const LaunchOptions& options, const PortFactory& makePort, std::ostream& out,
               std::ostream& err, bool terminal);

}  // namespace qv::console
