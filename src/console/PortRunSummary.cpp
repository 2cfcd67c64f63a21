/*
 * Turns the per-port summaries of a console run into its exit code, an aligned text table and one
 * JSON summary object. Small predicates sort each run into refused, answered, current, not
 * confirmed or failed, and ConsoleExitCode tests them in a fixed order so the first rule that
 * matches wins. SummaryTable and SummaryJson show the same fields, with the identity before the
 * run and the areas done, as text and as JSON.
 */
#include "console/PortRunSummary.h"

#include <algorithm>
#include <array>

#include "console/AreaNames.h"
#include "console/ConsoleView.h"
#include "console/IdentityJson.h"
#include "console/ExitCodes.h"
#include "console/JsonLine.h"
#include "console/ShownText.h"

namespace qv::console {

namespace {

bool Refused(const PortRunSummary& run) { return run.outcome == ConsoleOutcome::BadArguments; }

bool Answered(const PortRunSummary& run) {
  // A silent run, a run with no port, or a refused one counts as no instrument answering.
  return !run.silent && run.outcome != ConsoleOutcome::NoPort && !Refused(run);
}

bool Current(const PortRunSummary& run) { return run.exitCode == kExitNothingToUpgrade; }

bool NotConfirmed(const PortRunSummary& run) { return run.exitCode == kExitNotConfirmed; }

// A run whose instrument ended neither upgraded, current, identified nor unconfirmed; a
// port of "all" with nothing behind it is none.
bool Failed(const PortRunSummary& run) {
  // A port with no instrument behind it is never failed, whatever its exit code.
  if (run.outcome == ConsoleOutcome::NoInstrument) return false;
  return run.exitCode != kExitSuccess && !Current(run) && !NotConfirmed(run);
}

std::string Before(const PortRunSummary& run) {
  if (!run.before) return "-";
  if (run.before->inLoader) return "loader";
  return qv::VersionText(run.before->version) + "/" + std::to_string(run.before->chemistrySet);
}

std::string Done(const PortRunSummary& run) {
  std::string text;
  for (const qv::Area area : run.done) text += (text.empty() ? "" : ", ") + std::string(HumanAreaName(area));
  return text.empty() ? "-" : text;
}

}  // namespace

int ConsoleExitCode(const std::vector<PortRunSummary>& runs, std::optional<int> signal) {
  if (signal) return ExitCodeForSignal(*signal);
  // The order sets precedence: one refused run gives kExitUsage even when another failed, and a
  // failed run outweighs an unconfirmed one.
  if (std::any_of(runs.begin(), runs.end(), Refused)) return kExitUsage;
  if (std::none_of(runs.begin(), runs.end(), Answered)) return kExitNoPort;
  if (std::any_of(runs.begin(), runs.end(), Failed)) return kExitRunFailed;
  if (std::any_of(runs.begin(), runs.end(), NotConfirmed)) return kExitNotConfirmed;
  // Runs that did not answer are left out of the all-current test, so one current run and one
  // silent run give kExitNothingToUpgrade; an empty list never gets here, since none_of on it
  // already returned kExitNoPort.
  const auto currentOrSilent = [](const PortRunSummary& run) { return Current(run) || !Answered(run); };
  if (std::all_of(runs.begin(), runs.end(), currentOrSilent)) return kExitNothingToUpgrade;
  return kExitSuccess;
}

std::string SummaryTable(const std::vector<PortRunSummary>& runs) {
  using Line = std::array<std::string, 6>;
  std::vector<Line> lines = {{"Port", "Device", "Before", "Done", "Outcome", "Time"}};
  for (const PortRunSummary& run : runs) {
    lines.push_back({ShownText(run.port), ShownText(run.device), Before(run), Done(run), std::string(OutcomeWords(run.outcome)),
                     MinutesSeconds(run.seconds)});
  }
  std::array<std::size_t, 6> widths{};
  for (const Line& line : lines) {
    // Each column is as wide as its longest cell, the header included.
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  std::string text;
  for (const Line& line : lines) {
    std::string row;
    for (std::size_t i = 0; i < line.size(); ++i) {
      row += line[i];
      // Two spaces past the widest cell separate the columns, and the last column gets no padding;
      // e.g. with the Port column 4 wide, "3" is followed by 4 - 1 + 2 = 5 spaces.
      if (i + 1 < line.size()) row += std::string(widths[i] - line[i].size() + 2, ' ');
    }
    text += row + "\n";
  }
  return text;
}

std::string SummaryJson(const std::vector<PortRunSummary>& runs, int exitCode,
                        std::optional<int> signal) {
  JsonLine line;
  line.Add("event", "summary").Add("exit_code", exitCode);
  if (signal) line.Add("signal", *signal);
  std::string ports = "[";
  for (const PortRunSummary& run : runs) {
    JsonLine entry;
    entry.AddRaw("port", run.portJson).Add("device", run.device);
    if (run.before) AddIdentity(entry, *run.before);
    std::string done = "[";
    for (const qv::Area area : run.done) {
      // A comma goes before each name but the first, since done is just "[" until then.
      done += (done.size() > 1 ? "," : "") + JsonString(JsonAreaName(area));
    }
    entry.AddRaw("done", done + "]");
    entry.Add("outcome", OutcomeName(run.outcome)).Add("exit_code", run.exitCode).Add("duration_s", run.seconds);
    ports += (ports.size() > 1 ? "," : "") + entry.Text();
  }
  line.AddRaw("ports", ports + "]");
  return line.Text();
}

}  // namespace qv::console
