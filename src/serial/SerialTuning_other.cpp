/*
 * Leaves driver latency as it is: RequestLowLatency does nothing here.
 */
#include "serial/SerialPlatform.h"

namespace qv::serial {

void RequestLowLatency(SerialHandle) {}

}  // namespace qv::serial
