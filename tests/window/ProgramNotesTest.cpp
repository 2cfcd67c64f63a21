// The lines below the Program page's status: what a run does, how far it has come, and what
// the last run did or found.
#include <gtest/gtest.h>

#include <string>

#include "window/ProgramNotes.h"

namespace qv::test {
namespace {

using window::PlanLine;
using window::ProgressLine;
using window::RunResultNote;
using window::TimeLeftText;

// Found builds an identity as the application would report it. The reply pairs the model with
// VersionText(version), which the cases below expect to read 2.10 for 210. An area is due exactly
// when it is below 224 for software or 37 for the chemistry set, so Found(224, 37) is due for
// nothing.
qv::InstrumentIdentity Found(std::int32_t version, std::int32_t chemistrySet) {
  qv::InstrumentIdentity identity;
  identity.reply = "QV/5713 " + qv::VersionText(version);
  identity.version = version;
  identity.chemistrySet = chemistrySet;
  identity.applicationDue = version < 224;
  identity.dataDue = chemistrySet < 37;
  return identity;
}

TEST(ProgramNotesTest, ThePlanNamesTheInstrumentAndWhatEachAreaBecomes) {
  // An instrument in its loader reports no version to compare, so both areas are marked due by
  // hand.
  qv::InstrumentIdentity inLoader;
  inLoader.inLoader = true;
  inLoader.applicationDue = inLoader.dataDue = true;
  struct Case {
    qv::InstrumentIdentity identity;
    std::string line;
  };
  // Only due areas get an arrow to their target. The loader case puts "in its loader" where the
  // version would stand and still shows both targets.
  const Case cases[] = {
      {Found(210, 36), "QV/5713 2.10 \u2192 2.24, chemistry set 36 \u2192 37"},
      {Found(224, 36), "QV/5713 2.24, chemistry set 36 \u2192 37"},
      {Found(210, 37), "QV/5713 2.10 \u2192 2.24, chemistry set 37"},
      {inLoader, "QV/5713 in its loader \u2192 2.24, chemistry set 37"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanLine(c.identity), c.line);
}

// The cases pin each rounding band. At 3 s the text is "a few seconds". 22 s rounds to 20 s, and
// 58 s stays "60 s" rather than becoming a minute. 61 s reads as 1 min, and 83 s as 1 min 20 s.
// 3599 s reads as 1 h, and 4000 s (66.7 min) as 1 h 7 min.
TEST(ProgramNotesTest, TheTimeLeftIsRoundedAsAnEstimateDeserves) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {3, "a few seconds left"},        {22, "about 20 s left"},
      {58, "about 60 s left"},          {61, "about 1 min left"},
      {83, "about 1 min 20 s left"},    {3599, "about 1 h left"},
      {4000, "about 1 h 7 min left"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeLeftText(c.seconds), c.text) << c.seconds;
  // ProgressLine appends the time-left text after the percentage, and with no estimate it gives
  // the percentage alone.
  EXPECT_EQ(ProgressLine(40, 83.0), "40%, about 1 min 20 s left");
  EXPECT_EQ(ProgressLine(0, std::nullopt), "0%");
}

TEST(ProgramNotesTest, AfterARunTheIdlePageSaysWhatItDidOrFound) {
  // The report keeps default values for everything but the outcome and identity, so each case sets
  // only what it tests.
  const auto report = [](qv::RunOutcome outcome, std::optional<qv::InstrumentIdentity> identity) {
    qv::RunReport r;
    r.outcome = outcome;
    r.identity = identity;
    return r;
  };
  qv::RunReport succeeded = report(qv::RunOutcome::Succeeded, Found(210, 36));
  // The first flag of done is the software and the second the chemistry set, as the "data only"
  // and "cut off" notes show.
  succeeded.done = {true, true};
  qv::RunReport dataOnly = report(qv::RunOutcome::Succeeded, Found(224, 30));
  dataOnly.done = {false, true};
  // With no identity, as after a run started in the loader, the note can give only the targets.
  qv::RunReport fromLoader = report(qv::RunOutcome::Succeeded, std::nullopt);
  fromLoader.done = {true, true};
  qv::RunReport cutOff = report(qv::RunOutcome::NoConnection, Found(210, 36));
  cutOff.done = {true, false};
  qv::RunReport wrongModel = report(qv::RunOutcome::WrongModel, std::nullopt);
  // The explicit length keeps the trailing 0x01 byte, which the note must show escaped as \x01
  // inside the quotes.
  wrongModel.identification = std::string("QV/4000 2.10\x01", 13);
  struct Case {
    const char* name;
    qv::RunReport report;
    std::string note;
  };
  const Case cases[] = {
      {"succeeded", succeeded, "Done: software 2.10 \u2192 2.24 and chemistry set 36 \u2192 37."},
      {"data only", dataOnly, "Done: chemistry set 30 \u2192 37."},
      {"from the loader", fromLoader, "Done: software 2.24 and chemistry set 37."},
      {"current", report(qv::RunOutcome::NothingToUpgrade, Found(224, 37)),
       "QV/5713 2.24 with chemistry set 37 does not require an upgrade."},
      {"too old", report(qv::RunOutcome::FactoryUpgradeRequired, Found(95, 12)),
       "QV/5713 0.95 with chemistry set 12 requires a factory upgrade."},
      {"wrong model", wrongModel, "Port 3 answered \"QV/4000 2.10\\x01\", not a QV/5713."},
      {"cut off", cutOff, "Written before the run ended: software 2.10 \u2192 2.24."},
      {"silent", report(qv::RunOutcome::NoConnection, std::nullopt), ""},
  };
  // The 3 is the port number quoted in the wrong-model note. A run that never reached the
  // instrument leaves an empty note.
  for (const Case& c : cases) EXPECT_EQ(RunResultNote(c.report, 3), c.note) << c.name;
}

}  // namespace
}  // namespace qv::test
