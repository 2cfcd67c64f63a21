/*
 * Builds the system port as a PortShell driving a WinPortBackend, with the shell holding the stop
 * flag; a null stop passes on unchanged.
 */
#include "serial/PortShell.h"
#include "serial/SystemComPort.h"
#include "serial/WinPortBackend.h"

namespace qv::serial {

std::unique_ptr<ComPort> MakeSystemComPort(const std::atomic<bool>* stop) {
  auto port = std::make_unique<PortShell>(std::make_unique<WinPortBackend>());
  port->SetStopFlag(stop);
  return port;
}

}  // namespace qv::serial
