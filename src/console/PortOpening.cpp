/*
 * Opens the port for a console run and, when it cannot, says why on the view. With a choice,
 * OpenNamedPort opens that device or number and explains a missing device or a refused permission.
 * Without one, the ports are probed and the first listed one that opens is taken. When none opens,
 * ExplainRefusals probes each of kFirstPort..kLastPort again, notes each one's state, and adds one
 * permission hint for the first refused port whose device is known.
 */
#include "console/PortOpening.h"

#include <optional>
#include <string>

#include "console/ConsoleTexts.h"
#include "console/PortName.h"
#include "serial/PortDiscovery.h"
#include "serial/PortMap.h"
#include "serial/PortProbe.h"
#include "serial/PortSurvey.h"
#include "serial/SerialPlatform.h"
#include "upgrade/Advice.h"

namespace qv::console {

namespace {

// Why port n was not taken, in a few words.
std::string Refusal(const serial::PortProbe& probe) {
  switch (probe.state) {
    case serial::PortState::Free: return "free now";
    case serial::PortState::InUse: return "in use";
    case serial::PortState::Missing: return "missing";
    case serial::PortState::NoPermission: return "no permission (" + probe.text + ")";
    // Failed has no short words of its own: the probe's text is returned after the switch, as for
    // any state the switch does not list.
    case serial::PortState::Failed: break;
  }
  return probe.text;
}

bool OpenNamedPort(const PortChoice& choice, serial::ComPort& port, ConsoleView& view) {
  if (!choice.device.empty()) {
    // Number 0 marks the port as named by its device, so PortName shows the device alone.
    port.SetComNumber(0);
    port.SetDevice(choice.device);
  } else {
    port.SetComNumber(choice.number);
  }
  try {
    port.Open();
    return true;
  } catch (const SerialError& e) {
    if (e.Kind() == SerialErrorKind::Missing) {
      view.Error(PortName(port) + ": no such device");
      view.Note(kListPortsNote);
      return false;
    }
    view.Error(PortName(port) + ": " + e.what());
    if (e.Kind() == SerialErrorKind::NoPermission) {
      const std::string& device = port.DeviceName();
      view.Note(serial::PermissionHint(AdviseOnRefusedDevice(port.ComNumber(), device, serial::DeviceOwnerOf(device))));
    }
    return false;
  }
}

// Each port once more, to say why it was not taken.
void ExplainRefusals(serial::ComPort& port, ConsoleView& view) {
  std::optional<Advice> permission;
  for (std::uint16_t n = serial::kFirstPort; n <= serial::kLastPort; ++n) {
    const serial::PortProbe probe = ProbePort(port, n);
    view.Note(PortName(n) + ": " + Refusal(probe));
    // Only the first refused port with a known device gives advice, so the hint is noted once
    // after the loop rather than once per port.
    if (probe.state == serial::PortState::NoPermission && !permission) {
      if (const std::optional<std::string> device = serial::PortDevice(n)) {
        permission = AdviseOnRefusedDevice(n, *device, serial::DeviceOwnerOf(*device));
      }
    }
  }
  if (permission) view.Note(serial::PermissionHint(*permission));
}

}  // namespace

bool OpenConsolePort(const PortSelection& selection, serial::ComPort& port, ConsoleView& view) {
  // Only the front choice is opened.
  if (!selection.choices.empty()) return OpenNamedPort(selection.choices.front(), port, view);
  if (serial::OpenFirstListed(port, serial::ProbePorts(port))) return true;
  view.Error(serial::kNoPortsMessage);
  ExplainRefusals(port, view);
  return false;
}

}  // namespace qv::console
