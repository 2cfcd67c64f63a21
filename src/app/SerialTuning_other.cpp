/*
 * RequestLowLatency as a no-op for builds using this file.
 */
#include "app/SerialPlatform.h"

namespace qv::app {

void RequestLowLatency(qintptr) {}

}  // namespace qv::app
