/*
 * Maps each ConsoleOutcome to its name, exit code and table words through one constant table,
 * searched from the front for each call. The same table, read from name to outcome, also serves
 * OutcomeNamed. An outcome that is not in the table takes the last row, RecordUnreadable.
 */
#include "console/ConsoleOutcome.h"

#include <array>

#include "console/ExitCodes.h"

namespace qv::console {

namespace {

// One row per outcome. Several outcomes share an exit code, for example kExitRunFailed, so an exit
// code cannot be turned back into an outcome.
struct Entry {
  ConsoleOutcome outcome;
  std::string_view name;
  int exitCode;
  std::string_view words;
};

// The row order matters in two cases: the last row is the fallback in EntryOf, and if two rows
// matched, the first would win.
constexpr std::array kTable{
    Entry{ConsoleOutcome::Succeeded, "Succeeded", kExitSuccess, "upgraded"},
    Entry{ConsoleOutcome::NothingToUpgrade, "NothingToUpgrade", kExitNothingToUpgrade, "current"},
    Entry{ConsoleOutcome::WrongModel, "WrongModel", kExitRunFailed, "wrong model"},
    Entry{ConsoleOutcome::FactoryUpgradeRequired, "FactoryUpgradeRequired", kExitRunFailed,
          "factory upgrade required"},
    Entry{ConsoleOutcome::ImageError, "ImageError", kExitRunFailed, "image error"},
    Entry{ConsoleOutcome::NoConnection, "NoConnection", kExitRunFailed, "no connection"},
    Entry{ConsoleOutcome::InstrumentFailed, "InstrumentFailed", kExitRunFailed, "instrument failed"},
    Entry{ConsoleOutcome::Cancelled, "Cancelled", kExitRunFailed, "cancelled"},
    Entry{ConsoleOutcome::SerialError, "SerialError", kExitRunFailed, "serial port failed"},
    Entry{ConsoleOutcome::Identified, "Identified", kExitSuccess, "identified"},
    Entry{ConsoleOutcome::NotConfirmed, "NotConfirmed", kExitNotConfirmed, "not confirmed"},
    Entry{ConsoleOutcome::NoInstrument, "NoInstrument", kExitNoPort, "no instrument"},
    Entry{ConsoleOutcome::NoPort, "NoPort", kExitNoPort, "no port"},
    Entry{ConsoleOutcome::BadArguments, "BadArguments", kExitUsage, "bad arguments"},
    Entry{ConsoleOutcome::Failed, "Failed", kExitRunFailed, "failed"},
    Entry{ConsoleOutcome::ImagesGood, "ImagesGood", kExitSuccess, "images good"},
    Entry{ConsoleOutcome::PortsListed, "PortsListed", kExitSuccess, "ports listed"},
    Entry{ConsoleOutcome::HistoryListed, "HistoryListed", kExitSuccess, "history listed"},
    Entry{ConsoleOutcome::RecordUnreadable, "RecordUnreadable", kExitRunFailed, "record unreadable"},
};

// The search is linear over the rows. A value with no row, such as one cast from an out-of-range
// int, gets RecordUnreadable's name, exit code and words.
const Entry& EntryOf(ConsoleOutcome outcome) {
  for (const Entry& entry : kTable) {
    if (entry.outcome == outcome) return entry;
  }
  return kTable.back();
}

}  // namespace

std::string_view OutcomeName(ConsoleOutcome outcome) { return EntryOf(outcome).name; }

int OutcomeExitCode(ConsoleOutcome outcome) { return EntryOf(outcome).exitCode; }

std::string_view OutcomeWords(ConsoleOutcome outcome) { return EntryOf(outcome).words; }

// The name must match exactly and case counts. "NoPort" gives NoPort, while "noport" or the words
// "no port" give nothing.
std::optional<ConsoleOutcome> OutcomeNamed(std::string_view name) {
  for (const Entry& entry : kTable) {
    if (entry.name == name) return entry.outcome;
  }
  return std::nullopt;
}

}  // namespace qv::console
