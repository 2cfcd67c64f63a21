/*
 * Builds the texts the Program page shows: the plan of a run, its progress with a time left, the
 * note for an instrument waiting in its loader, and the note on what a finished run did or found.
 * ApplicationChange and DataChange write each area as its bare name, as one version, or as old
 * version, arrow, new version, depending on whether the instrument sits in its loader (so no old
 * version is known) and whether the area changes. RunResultNote chooses its text by the run's
 * outcome. Success and the outcomes without a text of their own both list the written areas
 * through DoneAreas. The WrongModel note escapes the instrument's raw answer with Printable.
 */
#include "window/ProgramNotes.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "upgrade/Protocol.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::window {

namespace {

// Padded on both sides, so joining it between two versions reads "2.10 → 2.24" with no spacing
// added.
constexpr const char* kArrow = " \u2192 ";

std::string Model() { return std::string(protocol::kModel); }

// "software 2.10 → 2.24", or what the area is left at when it is not due.
std::string ApplicationChange(const qv::InstrumentIdentity& identity, bool changes) {
  // In the loader the old version is unknown, so a change shows only the target version and no
  // change shows the bare area name. Outside the loader, a version 2.10 that changes gives
  // "software 2.10", the arrow, and then the current version.
  const std::string now = qv::VersionText(protocol::kCurrentApplicationVersion);
  if (identity.inLoader) return changes ? "software " + now : "software";
  if (!changes) return "software " + qv::VersionText(identity.version);
  return "software " + qv::VersionText(identity.version) + kArrow + now;
}

// The same rule as ApplicationChange, for the chemistry set, which is a plain number written with
// to_string.
std::string DataChange(const qv::InstrumentIdentity& identity, bool changes) {
  const std::string now = std::to_string(protocol::kCurrentChemistrySet);
  if (identity.inLoader) return changes ? "chemistry set " + now : "chemistry set";
  if (!changes) return "chemistry set " + std::to_string(identity.chemistrySet);
  return "chemistry set " + std::to_string(identity.chemistrySet) + kArrow + now;
}

// Commas go between all parts but the last two, which get last. With " and ", {a, b, c} gives "a,
// b and c", one part gives just that part, and no parts give an empty string, which callers read
// as nothing written.
std::string Joined(const std::vector<std::string>& parts, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? last : ", ";
    text += parts[i];
  }
  return text;
}

// The areas report says were written, with the versions identification found.
std::string DoneAreas(const qv::RunReport& report) {
  // Without identification (the loader answered at once) no version before is known.
  qv::InstrumentIdentity unknown;
  // Without this flag, a default identity would print a made-up old version; in loader mode only
  // the versions now written appear.
  unknown.inLoader = true;
  const qv::InstrumentIdentity identity = report.identity.value_or(unknown);
  std::vector<std::string> parts;
  // The application comes first, so both areas give "software X and chemistry set Y".
  if (report.done.application) parts.push_back(ApplicationChange(identity, true));
  if (report.done.data) parts.push_back(DataChange(identity, true));
  return Joined(parts, " and ");
}

}  // namespace

// An area counts as changing only when it is due and no factory upgrade is needed, so a required
// factory upgrade drops both arrows.
std::string PlanLine(const qv::InstrumentIdentity& identity) {
  const bool application = identity.applicationDue && !identity.factoryUpgradeRequired;
  const bool data = identity.dataDue && !identity.factoryUpgradeRequired;
  // In the loader both target versions are shown whatever the due flags say, because there is no
  // complete software to compare against.
  if (identity.inLoader) {
    return Model() + " in its loader" + kArrow + qv::VersionText(protocol::kCurrentApplicationVersion) +
           ", chemistry set " + std::to_string(protocol::kCurrentChemistrySet);
  }
  std::string line = Model() + " " + qv::VersionText(identity.version);
  // Example: version 2.10 with the application due and the data not due gives the model, "2.10",
  // the arrow, the current version, then ", chemistry set 36".
  if (application) line += kArrow + qv::VersionText(protocol::kCurrentApplicationVersion);
  return line + ", " + DataChange(identity, data);
}

// The rounding grows coarser as the estimate grows. Under 10 s no figure is given. From 10 s the
// value rounds to 5 s, so 42 gives "about 40 s left" and 58 gives "about 60 s left".
std::string TimeLeftText(double seconds) {
  if (seconds < 10) return "a few seconds left";
  if (seconds < 60) {
    const long rounded = std::lround(seconds / 5) * 5;
    return "about " + std::to_string(rounded) + " s left";
  }
  // From a minute on, the value rounds to 10 s: 83 gives 80, which is "about 1 min 20 s left", and
  // 120 gives "about 2 min left".
  long rounded = std::lround(seconds / 10) * 10;
  // The hour form is chosen after rounding to 10 s and then recomputed in whole minutes. 3599
  // gives 3600, which is "about 1 h left". 5430 is 90.5 min, which rounds to 91 and gives "about 1
  // h 31 min left".
  if (rounded >= 3600) {
    rounded = std::lround(seconds / 60) * 60;
    const long minutes = rounded / 60 % 60;
    return "about " + std::to_string(rounded / 3600) + " h" +
           (minutes == 0 ? "" : " " + std::to_string(minutes) + " min") + " left";
  }
  const long secondsPart = rounded % 60;
  return "about " + std::to_string(rounded / 60) + " min" +
         (secondsPart == 0 ? "" : " " + std::to_string(secondsPart) + " s") + " left";
}

std::string ProgressLine(int percent, std::optional<double> secondsLeft) {
  std::string line = std::to_string(percent) + "%";
  if (secondsLeft) line += ", " + TimeLeftText(*secondsLeft);
  return line;
}

std::string LoaderWaitingNote(std::uint16_t port) {
  return "The instrument on port " + std::to_string(port) +
         " waits in its loader without complete software: press Start to finish the upgrade.";
}

// Bytes 0x20 to 0x7E are kept. Every other byte becomes \xNN in upper-case hex, including CR, LF,
// tab, DEL and anything from 0x80 up.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      // Four characters (backslash, x, two hex digits) plus the terminator fill the buffer
      // exactly.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

std::string RunResultNote(const qv::RunReport& report, std::uint16_t port) {
  switch (report.outcome) {
    case qv::RunOutcome::Succeeded: {
      const std::string done = DoneAreas(report);
      // A success that wrote no area adds nothing to the page's box and status.
      return done.empty() ? std::string() : "Done: " + done + ".";
    }
    case qv::RunOutcome::NothingToUpgrade:
    case qv::RunOutcome::FactoryUpgradeRequired: {
      // Without identification there is no found version to report, so the note is empty.
      if (!report.identity) return {};
      const qv::InstrumentIdentity& found = *report.identity;
      const std::string instrument = Model() + " " + qv::VersionText(found.version) +
                                     " with chemistry set " + std::to_string(found.chemistrySet);
      return report.outcome == qv::RunOutcome::NothingToUpgrade
                 ? instrument + " does not require an upgrade."
                 : instrument + " requires a factory upgrade.";
    }
    case qv::RunOutcome::WrongModel:
      // The answer is quoted after Printable, so control bytes in it cannot break the line.
      if (!report.identification) return {};
      return "Port " + std::to_string(port) + " answered \"" + Printable(*report.identification) +
             "\", not a " + Model() + ".";
    // Every other outcome falls through: the note lists what was written before the run ended, or
    // is empty if nothing was.
    default: break;
  }
  const std::string done = DoneAreas(report);
  return done.empty() ? std::string() : "Written before the run ended: " + done + ".";
}

}  // namespace qv::window
