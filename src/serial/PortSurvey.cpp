/*
 * Builds the port listing. For each of ports 1 to 8 that maps to a device, it probes whether the
 * port opens, then adds what the system says of that device, found by comparing link-resolved
 * paths, and the device's stable udev by-id name. Ports without a device, or found missing, are
 * left out. A failed port keeps the probe's text, which StateText shows in place of a state name.
 */
#include "serial/PortSurvey.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "serial/PortInfo.h"
#include "serial/PortMap.h"

namespace qv::serial {

namespace {

namespace fs = std::filesystem;

// The device's own path with every link resolved; the path itself when that fails (a
// Windows COM name).
std::string Resolved(const std::string& path) {
  std::error_code error;
  // The error_code overload reports a missing path through error instead of throwing.
  const fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical.string();
}

// The stable names udev gives USB serial adapters, by the device they lead to.
std::string ByIdName(const std::string& device) {
  std::error_code error;
  const std::string target = Resolved(device);
  std::string found;
  // Where that directory is missing, the iterator starts at its end and the result is empty.
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/serial/by-id", error)) {
    if (Resolved(entry.path().string()) == target) {
      // The first in name order, so that the listing is the same every time.
      if (found.empty() || entry.path().string() < found) found = entry.path().string();
    }
  }
  return found;
}

void Describe(PortEntry& entry) {
  const std::string target = Resolved(entry.device);
  for (const SystemPortInfo& info : AvailablePortInfo()) {
    // Both sides are resolved, so a link such as a by-id path matches the tty it leads to; only
    // the first match is used.
    if (Resolved(info.device) != target) continue;
    entry.description = info.description;
    entry.manufacturer = info.manufacturer;
    entry.serialNumber = info.serialNumber;
    if (info.vendorId && info.productId) {
      char id[16];
      // Vendor 0x0403 and product 0x6001 give "0403:6001"; both ids are needed.
      std::snprintf(id, sizeof id, "%04x:%04x", *info.vendorId, *info.productId);
      entry.usbId = id;
    }
    break;
  }
  entry.byId = ByIdName(entry.device);
}

const char* StateName(PortState state) {
  switch (state) {
    case PortState::Free: return "free";
    case PortState::InUse: return "in use";
    case PortState::NoPermission: return "no permission";
    case PortState::Missing: return "missing";
    case PortState::Failed: break;
  }
  return "failed";
}

}  // namespace

std::string DeviceWithDescription(const std::string& device) {
  PortEntry entry;
  entry.device = device;
  Describe(entry);
  return entry.description.empty() ? device : device + " (" + entry.description + ")";
}

std::vector<PortEntry> ListPorts(ComPort& port) {
  std::vector<PortEntry> entries;
  for (std::uint16_t n = kFirstPort; n <= kLastPort; ++n) {
    const std::optional<std::string> device = PortDevice(n);
    if (!device) continue;
    const PortProbe probe = ProbePort(port, n);
    // Held and refused ports stay listed, each with its state.
    if (probe.state == PortState::Missing) continue;
    PortEntry entry;
    entry.number = n;
    entry.device = *device;
    entry.state = probe.state;
    if (probe.state == PortState::Failed) entry.failure = probe.text;
    Describe(entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string StateText(const PortEntry& entry) {
  return entry.state == PortState::Failed ? entry.failure : StateName(entry.state);
}

}  // namespace qv::serial
