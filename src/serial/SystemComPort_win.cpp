#include "serial/SystemComPort.h"
#include "serial/WinComPort.h"

namespace qv::serial {

std::unique_ptr<ComPort> MakeSystemComPort(const std::atomic<bool>* stop) {
  auto port = std::make_unique<WinComPort>();
  port->SetStopFlag(stop);
  return port;
}

}  // namespace qv::serial
