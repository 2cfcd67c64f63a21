#include "serial/PortDiscovery.h"

#include <exception>

#include "serial/PortProbe.h"

namespace qv::serial {

std::vector<std::uint16_t> ProbePorts(ComPort& port) {
  std::vector<std::uint16_t> listed;
  for (std::uint16_t n = kFirstPort; n <= kLastPort; ++n) {
    const PortState state = ProbePort(port, n).state;
    // A port that another program holds exists all the same.
    if (state == PortState::Free || state == PortState::InUse) listed.push_back(n);
  }
  return listed;
}

std::optional<std::size_t> OpenFirstListed(ComPort& port, const std::vector<std::uint16_t>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    try {
      port.SetComNumber(list[i]);
      port.Open();
      return i;
    } catch (const std::exception&) {
      // The next one, then.
    }
  }
  return std::nullopt;
}

}  // namespace qv::serial
