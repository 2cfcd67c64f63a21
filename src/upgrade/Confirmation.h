// Whether a restarted instrument confirms the upgrade it was given: what it reports must be
// at least what was sent. The application image carries the current software and the data
// image the current chemistry set; an area that was not due must be no older than before.
#pragma once

#include <string>

#include "upgrade/UpgradeView.h"

namespace qv {

struct ConfirmationVerdict {
  bool confirmed = false;
  // Why not, for a person: "it reports software 2.10, not 2.24".
  std::string shortfall;
};

// before: what identification found ahead of the upgrade; after: what the restarted
// instrument reports.
ConfirmationVerdict JudgeConfirmation(const InstrumentIdentity& before, const InstrumentIdentity& after);

}  // namespace qv
