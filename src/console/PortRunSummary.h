// What the console run's runs come to: one summary per port, the process's exit code, and
// for several ports the table printed at the end and the JSON summary object.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleOutcome.h"
#include "upgrade/UpgradeView.h"

namespace qv::console {

// How the run on one port ended.
struct PortRunSummary {
  std::string port;      // "3", or the device named outright
  std::string portJson;  // the same as JSON: 3 or "/dev/ttyUSB0"
  std::string device;
  // What identification found before anything was changed; nothing when it did not end.
  std::optional<qv::InstrumentIdentity> before;
  // The areas whose image was sent whole and accepted.
  std::vector<qv::Area> done;
  ConsoleOutcome outcome = ConsoleOutcome::Failed;
  int exitCode = 0;
  // Nothing answered the run's first question (or the port did not open).
  bool silent = false;
  double seconds = 0;
};

// The exit code of a console run on one port or several, the same rule for both: 128 + n
// after signal n; otherwise 2 when an argument was refused or no instrument answered; 1
// when any run failed (a port of the list that did not open or did not answer included;
// a port of "all" with no instrument is none); 4 when an upgrade was not confirmed; 3 when
// every instrument that answered was current; else 0: every instrument that answered
// ended upgraded, current or identified, and at least one upgraded or identified.
int ConsoleExitCode(const std::vector<PortRunSummary>& runs, std::optional<int> signal);

// The table at the end: a header, then one line per port (port, device, identity before,
// what was done, outcome, time), each with its line end.
std::string SummaryTable(const std::vector<PortRunSummary>& runs);

// {"event":"summary","exit_code":...,"ports":[...]}, without a line end.
std::string SummaryJson(const std::vector<PortRunSummary>& runs, int exitCode, std::optional<int> signal);

}  // namespace qv::console
