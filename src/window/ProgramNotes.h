// The lines the Program page shows below its status line. During a run: the instrument and
// what the run does to it, and how far the run has come with the time left. Between runs:
// an instrument left waiting in its loader, and what the last run did or found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "upgrade/RunReport.h"
#include "upgrade/UpgradeView.h"

namespace qv::window {

// "QV/5713 2.10 → 2.24, chemistry set 36 → 37": the instrument, and each area with the
// version it goes to when it is due.
std::string PlanLine(const qv::InstrumentIdentity& identity);

// "40%, about 1 min 20 s left"; the percent alone while the time left is not known.
std::string ProgressLine(int percent, std::optional<double> secondsLeft);
// "about 1 min 20 s left", rounded as far as an estimate deserves.
std::string TimeLeftText(double seconds);

// The instrument on port waits in its loader; Start finishes the upgrade.
std::string LoaderWaitingNote(std::uint16_t port);

// What the run of report did or found, for the idle page after it: what was written, the
// software found on an instrument that needs no upgrade or a factory one, what answered in
// place of a QV/5713. Empty when there is nothing to add to its box and status.
std::string RunResultNote(const qv::RunReport& report, std::uint16_t port);

// bytes as a technician can read them: printable ASCII as it is, any other byte as \xNN.
std::string Printable(const std::string& bytes);

}  // namespace qv::window
