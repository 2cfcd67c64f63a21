/*
 * Maps a port number to a device. A set QV5713_PORT_<n> wins, and set but empty means no device;
 * otherwise SystemPortDevice decides.
 */
#include "app/PortMap.h"

#include <algorithm>
#include <cstdlib>

namespace qv::app {

std::string PortVariable(int n) { return "QV5713_PORT_" + std::to_string(n); }

std::optional<std::string> PortDevice(int n) {
  if (const char* value = std::getenv(PortVariable(n).c_str())) {
    if (*value == '\0') return std::nullopt;
    return std::string(value);
  }
  return SystemPortDevice(n);
}

std::optional<std::string> NthDeviceByName(int n, std::vector<std::string> devices) {
  if (n < 1 || static_cast<std::size_t>(n) > devices.size()) return std::nullopt;
  // This sorts by plain byte order, so 2 devices with n=3 give nullopt.
  std::sort(devices.begin(), devices.end());
  return devices[static_cast<std::size_t>(n) - 1];
}

}  // namespace qv::app
