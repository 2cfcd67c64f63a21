#include "serial/PortAddress.h"

#include "serial/PortMap.h"

namespace qv::app {

std::optional<std::string> PortAddress::Device() const {
  if (!device_.empty()) return device_;
  return PortDevice(number_);
}

}  // namespace qv::app
