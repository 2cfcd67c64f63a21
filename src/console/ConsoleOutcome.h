// How a console run or mode ended, in one table: each outcome's name (the "outcome" of the
// JSON result and summary, and of the service record), the exit code it gives on its own,
// and its words in a person's table.
#pragma once

#include <optional>
#include <string_view>

#include "upgrade/RunOutcome.h"

namespace qv::console {

enum class ConsoleOutcome {
  // The engine's own outcomes, as qv::RunOutcome has them.
  Succeeded,
  NothingToUpgrade,
  WrongModel,
  FactoryUpgradeRequired,
  ImageError,
  NoConnection,
  InstrumentFailed,
  Cancelled,
  SerialError,
  Identified,
  // The front end's.
  NotConfirmed,      // --confirm: the restarted instrument did not confirm the upgrade
  NoInstrument,      // a port of "all" where nothing answered
  NoPort,            // no port could be had
  BadArguments,      // an argument was refused
  Failed,            // a run that ended without an outcome of its own (the port gave up)
  ImagesGood,        // --check: both images are sound
  PortsListed,       // --list-ports
  HistoryListed,     // --history
  RecordUnreadable,  // --history: a record could not be read
};

// "Succeeded", "NoPort", ...
std::string_view OutcomeName(ConsoleOutcome outcome);
// The exit code of outcome on its own: 0, 1, 2, 3 or 4 (a stop by signal n is 128 + n
// whatever the outcome: ExitCodeForSignal).
int OutcomeExitCode(ConsoleOutcome outcome);
// "upgraded", "current", "no instrument", "instrument failed", ...
std::string_view OutcomeWords(ConsoleOutcome outcome);
// The outcome of that name; nothing for a name of no outcome.
std::optional<ConsoleOutcome> OutcomeNamed(std::string_view name);

constexpr ConsoleOutcome OutcomeOf(qv::RunOutcome outcome) {
  switch (outcome) {
    case qv::RunOutcome::Succeeded: return ConsoleOutcome::Succeeded;
    case qv::RunOutcome::NothingToUpgrade: return ConsoleOutcome::NothingToUpgrade;
    case qv::RunOutcome::WrongModel: return ConsoleOutcome::WrongModel;
    case qv::RunOutcome::FactoryUpgradeRequired: return ConsoleOutcome::FactoryUpgradeRequired;
    case qv::RunOutcome::ImageError: return ConsoleOutcome::ImageError;
    case qv::RunOutcome::NoConnection: return ConsoleOutcome::NoConnection;
    case qv::RunOutcome::InstrumentFailed: return ConsoleOutcome::InstrumentFailed;
    case qv::RunOutcome::Cancelled: return ConsoleOutcome::Cancelled;
    case qv::RunOutcome::SerialError: return ConsoleOutcome::SerialError;
    case qv::RunOutcome::Identified: return ConsoleOutcome::Identified;
  }
  return ConsoleOutcome::Failed;
}

}  // namespace qv::console
