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

namespace qv::app {

namespace {

// Why port n was not taken, in a few words.
std::string Refusal(const PortProbe& probe) {
  switch (probe.state) {
    case PortState::Free: return "free now";
    case PortState::InUse: return "in use";
    case PortState::Missing: return "missing";
    case PortState::NoPermission: return "no permission (" + probe.text + ")";
    case PortState::Failed: break;
  }
  return probe.text;
}

bool OpenNamedPort(const PortChoice& choice, ComPort& port, ConsoleView& view) {
  if (!choice.device.empty()) {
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
      view.Note(PermissionHint(AdviseOnRefusedDevice(port.ComNumber(), device, DeviceOwnerOf(device))));
    }
    return false;
  }
}

// Each port once more, to say why it was not taken.
void ExplainRefusals(ComPort& port, ConsoleView& view) {
  std::optional<Advice> permission;
  for (std::uint16_t n = kFirstPort; n <= kLastPort; ++n) {
    const PortProbe probe = ProbePort(port, n);
    view.Note(PortName(n) + ": " + Refusal(probe));
    if (probe.state == PortState::NoPermission && !permission) {
      if (const std::optional<std::string> device = PortDevice(n)) {
        permission = AdviseOnRefusedDevice(n, *device, DeviceOwnerOf(*device));
      }
    }
  }
  if (permission) view.Note(PermissionHint(*permission));
}

}  // namespace

bool OpenConsolePort(const PortSelection& selection, ComPort& port, ConsoleView& view) {
  if (!selection.choices.empty()) return OpenNamedPort(selection.choices.front(), port, view);
  if (OpenFirstListed(port, ProbePorts(port))) return true;
  view.Error(kNoPortsMessage);
  ExplainRefusals(port, view);
  return false;
}

}  // namespace qv::app
