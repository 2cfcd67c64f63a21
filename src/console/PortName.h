// How the console names a port in its messages.
#pragma once

#include <cstdint>
#include <string>

#include "serial/ComPort.h"

namespace qv::app {

// "port 3 (/dev/ttyUSB0)", or the device alone when it was named outright.
std::string PortName(const ComPort& port);
// The same for port n before it is opened.
std::string PortName(std::uint16_t n);

}  // namespace qv::app
