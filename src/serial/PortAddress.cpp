#include "serial/PortAddress.h"

#include "serial/PortMap.h"

namespace qv::serial {

std::optional<std::string> PortAddress::Device() const {
  if (!device_.empty()) return device_;
  // No number is no port chosen yet (a run stopped before it opened its port): nothing to
  // look up, and looking up lists every port of the system.
  if (number_ == 0) return std::nullopt;
  return PortDevice(number_);
}

}  // namespace qv::serial
