#include "serial/SerialPlatform.h"

namespace qv::app {

void RequestLowLatency(SerialHandle) {}

}  // namespace qv::app
