// What a restarted instrument must report to confirm its upgrade: the current software for
// an application that was sent, the current chemistry set for data that was sent, and no
// less than before for an area that was left alone.
#include <gtest/gtest.h>

#include "upgrade/Confirmation.h"

namespace qv {
namespace {

// An identity with the reply and the version and chemistry set a restarted instrument reports.
InstrumentIdentity Reports(std::int32_t version, std::int32_t chemistrySet) {
  InstrumentIdentity identity;
  identity.reply = "QV/5713";
  identity.version = version;
  identity.chemistrySet = chemistrySet;
  return identity;
}

// The identity before the run: applicationDue and dataDue mark the areas the run sent.
InstrumentIdentity Before(std::int32_t version, std::int32_t chemistrySet, bool applicationDue,
                          bool dataDue) {
  InstrumentIdentity identity = Reports(version, chemistrySet);
  identity.applicationDue = applicationDue;
  identity.dataDue = dataDue;
  return identity;
}

// Nothing is known of the software found in a loader, so both areas count as sent.
InstrumentIdentity FoundInLoader() {
  InstrumentIdentity identity;
  identity.inLoader = true;
  identity.applicationDue = identity.dataDue = true;
  return identity;
}

struct ConfirmationCase {
  const char* name;
  InstrumentIdentity before;
  InstrumentIdentity after;
  bool confirmed;
  const char* shortfall;
};
void PrintTo(const ConfirmationCase& c, std::ostream* out) { *out << c.name; }

class ConfirmationTest : public ::testing::TestWithParam<ConfirmationCase> {};

// Both the verdict and the exact shortfall text are checked; a confirmed case expects an empty
// text.
TEST_P(ConfirmationTest, JudgesWhatTheRestartedInstrumentReports) {
  const ConfirmationCase& c = GetParam();
  const ConfirmationVerdict verdict = JudgeConfirmation(c.before, c.after);
  EXPECT_EQ(verdict.confirmed, c.confirmed);
  EXPECT_EQ(verdict.shortfall, c.shortfall);
}

// An identity that only says it answers from its loader.
InstrumentIdentity InLoader() {
  InstrumentIdentity identity;
  identity.inLoader = true;
  return identity;
}

// The current versions behind these cases are software 224, shown as 2.24, and chemistry set 37. A
// sent area must report at least these: 210 and 37 fails on software alone, while 301 and 40
// passes. An area left alone must report no less than before: data only sent with software 230
// back at 224 fails against 2.30, and chemistry set 40 erased to 0 fails against 40.
INSTANTIATE_TEST_SUITE_P(
    Upgrades, ConfirmationTest,
    ::testing::Values(
        ConfirmationCase{"BothSentBothCurrent", Before(210, 36, true, true), Reports(224, 37), true, ""},
        ConfirmationCase{"NewerThanSentIsFine", Before(210, 36, true, true), Reports(301, 40), true, ""},
        ConfirmationCase{"OldSoftwareBack", Before(210, 36, true, true), Reports(210, 36), false,
                         "it reports software 2.10, not 2.24 and chemistry set 36, not 37"},
        ConfirmationCase{"ApplicationDidNotTake", Before(210, 36, true, true), Reports(210, 37), false,
                         "it reports software 2.10, not 2.24"},
        ConfirmationCase{"DataOnlySent", Before(224, 36, false, true), Reports(224, 37), true, ""},
        ConfirmationCase{"DataOnlySentButApplicationNowOlder", Before(230, 36, false, true),
                         Reports(224, 37), false, "it reports software 2.24, not 2.30"},
        ConfirmationCase{"ApplicationOnlySentDataErased", Before(210, 40, true, false),
                         Reports(224, 0), false, "it reports chemistry set 0, not 40"},
        ConfirmationCase{"FromTheLoaderBothMustBeCurrent", FoundInLoader(), Reports(224, 36), false,
                         "it reports chemistry set 36, not 37"},
        ConfirmationCase{"StillInItsLoader", Before(210, 36, true, true), InLoader(), false,
                         "it answers from its loader, not from its software"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qv
