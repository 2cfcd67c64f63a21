/*
 * Writes an instrument identity onto a JSON line in a fixed order, adding reply, version and
 * chemistry set only when the instrument is out of its loader.
 */
#include "console/IdentityJson.h"

#include "upgrade/UpgradeTexts.h"

namespace qv::console {

void AddIdentity(JsonLine& line, const qv::InstrumentIdentity& identity) {
  line.Add("in_loader", identity.inLoader);
  if (!identity.inLoader) {
    line.Add("reply", identity.reply).Add("version", qv::VersionText(identity.version));
    line.Add("chemistry_set", static_cast<int>(identity.chemistrySet));
  }
  line.Add("factory_upgrade_required", identity.factoryUpgradeRequired);
  line.Add("application_due", identity.applicationDue).Add("chemistry_set_due", identity.dataDue);
}

}  // namespace qv::console
