// What opening serial port n finds: free, held by another program, refused to this user,
// missing, or failed in the system's own words. The discovery of the window and of the
// headless run and the port listing all sort a port by this one probe.
#pragma once

#include <cstdint>
#include <string>

#include "serial/ComPort.h"
#include "serial/PortMap.h"

namespace qv::serial {

enum class PortState { Free, InUse, NoPermission, Missing, Failed };

struct PortProbe {
  std::uint16_t number = 0;
  PortState state = PortState::Free;
  // The serial layer's text for every state but Free.
  std::string text;
};

// Opens port n on port and closes it again; a port that fails to open stays closed. A
// failure to close is the port's state as well.
PortProbe ProbePort(ComPort& port, std::uint16_t n);

}  // namespace qv::serial
