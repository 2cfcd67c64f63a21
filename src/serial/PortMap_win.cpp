/*
 * Port n is COMn, unchecked with the system; none below 1.
 */
#include "serial/PortMap.h"

namespace qv::serial {

std::optional<std::string> SystemPortDevice(int n) {
  if (n < 1) return std::nullopt;
  return "COM" + std::to_string(n);
}

}  // namespace qv::serial
