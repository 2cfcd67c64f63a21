/*
 * Builds the name the console gives a port in its messages: "port n", followed by the device in
 * parentheses when one is known, or for port 0 the device text by itself.
 */
#include "console/PortName.h"

#include <optional>

#include "console/ShownText.h"
#include "serial/PortMap.h"

namespace qv::console {

namespace {

std::string NumberAndDevice(std::uint16_t n, const std::string& device) {
  const std::string number = "port " + std::to_string(n);
  return device.empty() ? number : number + " (" + ShownText(device) + ")";
}

}  // namespace

std::string PortName(std::uint16_t n) { return NumberAndDevice(n, serial::PortDevice(n).value_or(std::string())); }

std::string PortName(std::uint16_t n, const std::string& device) {
  // Port 0 marks a device named outright, so no number is shown.
  if (n == 0) return ShownText(device);
  return NumberAndDevice(n, device);
}

std::string PortName(const serial::ComPort& port) { return PortName(port.ComNumber(), port.DeviceName()); }

}  // namespace qv::console
