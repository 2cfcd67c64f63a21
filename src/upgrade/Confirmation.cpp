/*
 * Decides whether a restarted instrument took its upgrade by comparing what it reports now with
 * what identification found before. The shortfall names each area that came back too old.
 */
#include "upgrade/Confirmation.h"

#include "upgrade/Protocol.h"
#include "upgrade/UpgradeTexts.h"

namespace qv {

ConfirmationVerdict JudgeConfirmation(const InstrumentIdentity& before, const InstrumentIdentity& after) {
  if (after.inLoader) return {false, "it answers from its loader, not from its software"};
  // An instrument found in its loader had both areas programmed.
  const bool applicationSent = before.inLoader || before.applicationDue;
  const bool dataSent = before.inLoader || before.dataDue;
  // A sent area must reach the current value. An area not sent must keep its earlier value: a
  // version of 230 that was not due must still read at least 230.
  const std::int32_t version = applicationSent ? protocol::kCurrentApplicationVersion : before.version;
  const std::int32_t chemistrySet = dataSent ? protocol::kCurrentChemistrySet : before.chemistrySet;
  std::string shortfall;
  if (after.version < version) {
    shortfall = "it reports software " + VersionText(after.version) + ", not " + VersionText(version);
  }
  if (after.chemistrySet < chemistrySet) {
    // Both shortfalls join into one sentence: "it reports software …, not … and chemistry set 30,
    // not 37".
    shortfall += shortfall.empty() ? "it reports " : " and ";
    shortfall += "chemistry set " + std::to_string(after.chemistrySet) + ", not " +
                 std::to_string(chemistrySet);
  }
  return {shortfall.empty(), shortfall};
}

}  // namespace qv
