#include "serial/PortDiscovery.h"

#include <exception>

namespace qv::app {

std::vector<std::uint16_t> ProbePorts(ComPort& port) {
  std::vector<std::uint16_t> listed;
  for (std::uint16_t n = kFirstPort; n <= kLastPort; ++n) {
    try {
      port.SetComNumber(n);
      port.Open();
      port.Close();
      listed.push_back(n);
    } catch (const SerialError& e) {
      // A port that another program holds exists all the same.
      if (e.Kind() == SerialErrorKind::Held) listed.push_back(n);
    } catch (const std::exception&) {
      // Left out, as any other failure.
    }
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

}  // namespace qv::app
