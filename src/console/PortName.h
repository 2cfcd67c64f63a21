// How the console names a port in its messages.
#pragma once

#include <cstdint>
#include <string>

#include "serial/ComPort.h"

namespace qv::console {

// "port 3 (/dev/ttyUSB0)", or the device alone when it was named outright; the device as it
// may be shown to a person (console/ShownText.h).
std::string PortName(const serial::ComPort& port);
// The same for port n before it is opened.
std::string PortName(std::uint16_t n);
// The same for port n (0 when the device was named outright) behind device.
std::string PortName(std::uint16_t n, const std::string& device);

}  // namespace qv::console
