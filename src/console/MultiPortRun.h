// Several headless runs at once, one per port, on one event loop: each port has its own
// session (engine, port, view, service record row), its lines tagged with its port on the
// shared console, and a failure on one port never touches the others. The images are
// checked once before any port is touched; each run then reads them through its own
// handles. SIGINT and SIGTERM stop every run. At the end: one result per port (--json),
// then a summary table or object. Needs a QCoreApplication.
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "console/LaunchOptions.h"
#include "serial/ComPort.h"

namespace qv::app {

// Makes a closed port for one run; every port it makes stops writing once a stop arrives.
using PortFactory = std::function<std::unique_ptr<ComPort>()>;

// Runs options.ports (or, with options.allPorts, every port 1..8 that opens) at once until
// all are over, and returns the exit code (SeveralPortsExitCode): 2 as well when none of
// the ports can be had or two name the same device. terminal: stderr is a terminal, where
// the live rows go.
int RunSeveralPorts(const LaunchOptions& options, const PortFactory& makePort, std::ostream& out,
                    std::ostream& err, bool terminal);

}  // namespace qv::app
