// The instrument's identity in JSON, in one shape wherever it appears (the identity event,
// the confirmation, each port of the summary): "in_loader"; unless in its loader "reply",
// "version" and "chemistry_set"; then "factory_upgrade_required", "application_due" and
// "chemistry_set_due".
#pragma once

#include "console/JsonLine.h"
#include "upgrade/UpgradeView.h"

namespace qv::console {

void AddIdentity(JsonLine& line, const qv::InstrumentIdentity& identity);

}  // namespace qv::console
