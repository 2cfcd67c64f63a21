/*
 * Builds the system port as a QtComPort and hands it the stop flag, null included.
 */
#include "serial/QtComPort.h"
#include "serial/SystemComPort.h"

namespace qv::serial {

std::unique_ptr<ComPort> MakeSystemComPort(const std::atomic<bool>* stop) {
  auto port = std::make_unique<QtComPort>();
  port->SetStopFlag(stop);
  return port;
}

}  // namespace qv::serial
