#include "record/RecordLocation.h"

namespace qv::record {

std::string MachineRecordFolder() { return "/var/lib/qv5713-upgrade"; }

}  // namespace qv::record
