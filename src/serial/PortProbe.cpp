#include "serial/PortProbe.h"

#include <exception>
#include <utility>

namespace qv::serial {

namespace {

// The state of a port that would not open, by the kind of its failure; any kind not
// listed is a failure in the system's words.
constexpr std::pair<SerialErrorKind, PortState> kStateOfRefusal[] = {
    {SerialErrorKind::Held, PortState::InUse},
    {SerialErrorKind::NoPermission, PortState::NoPermission},
    {SerialErrorKind::Missing, PortState::Missing},
};

PortState StateOfRefusal(SerialErrorKind kind) {
  for (const auto& [refusal, state] : kStateOfRefusal) {
    if (refusal == kind) return state;
  }
  return PortState::Failed;
}

}  // namespace

PortProbe ProbePort(ComPort& port, std::uint16_t n) {
  PortProbe probe;
  probe.number = n;
  try {
    port.SetComNumber(n);
    port.Open();
    port.Close();
  } catch (const SerialError& e) {
    probe.state = StateOfRefusal(e.Kind());
    probe.text = e.what();
  } catch (const std::exception& e) {
    probe.state = PortState::Failed;
    probe.text = e.what();
  }
  return probe;
}

}  // namespace qv::serial
