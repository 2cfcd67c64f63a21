#include "console/PortListing.h"

#include <QSerialPortInfo>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "console/ExitCodes.h"
#include "console/JsonLine.h"
#include "console/ResultLine.h"
#include "serial/PortMap.h"

namespace qv::app {

namespace {

namespace fs = std::filesystem;

// The device's own path with every link resolved; the path itself when that fails (a
// Windows COM name).
std::string Resolved(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical.string();
}

// The stable names udev gives USB serial adapters, by the device they lead to.
std::string ByIdName(const std::string& device) {
  std::error_code error;
  const std::string target = Resolved(device);
  std::string found;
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
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (Resolved(info.systemLocation().toStdString()) != target) continue;
    entry.description = info.description().toStdString();
    entry.manufacturer = info.manufacturer().toStdString();
    entry.serialNumber = info.serialNumber().toStdString();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
      char id[16];
      std::snprintf(id, sizeof id, "%04x:%04x", info.vendorIdentifier(), info.productIdentifier());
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

std::vector<PortEntry> ListPorts(ComPort& port) {
  std::vector<PortEntry> entries;
  for (std::uint16_t n = kFirstPort; n <= kLastPort; ++n) {
    const std::optional<std::string> device = PortDevice(n);
    if (!device) continue;
    const PortProbe probe = ProbePort(port, n);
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

void PrintPortList(const std::vector<PortEntry>& entries, std::ostream& out) {
  for (const PortEntry& entry : entries) {
    out << entry.number << "  " << entry.device << "  " << StateText(entry);
    std::string details;
    const auto add = [&](const std::string& label, const std::string& value) {
      if (value.empty()) return;
      details += details.empty() ? "  (" : ", ";
      details += label + value;
    };
    add("", entry.description);
    add("", entry.manufacturer);
    add("USB ", entry.usbId);
    add("serial number ", entry.serialNumber);
    add("", entry.byId);
    if (!details.empty()) details += ')';
    out << details << '\n';
  }
  out.flush();
}

void PrintPortListJson(const std::vector<PortEntry>& entries, std::ostream& out) {
  for (const PortEntry& entry : entries) {
    JsonLine line;
    line.Add("event", "port").Add("port", static_cast<int>(entry.number)).Add("device", entry.device);
    line.Add("state", StateText(entry));
    if (!entry.byId.empty()) line.Add("by_id", entry.byId);
    if (!entry.description.empty()) line.Add("description", entry.description);
    if (!entry.manufacturer.empty()) line.Add("manufacturer", entry.manufacturer);
    if (!entry.usbId.empty()) line.Add("usb_id", entry.usbId);
    if (!entry.serialNumber.empty()) line.Add("serial_number", entry.serialNumber);
    out << line.Text() << '\n';
  }
  out.flush();
}

int RunPortListing(ComPort& port, bool json, std::ostream& out, std::ostream& err) {
  const std::vector<PortEntry> entries = ListPorts(port);
  const int exitCode = entries.empty() ? kExitNoPort : kExitSuccess;
  if (json) {
    PrintPortListJson(entries, out);
  } else {
    PrintPortList(entries, out);
  }
  if (entries.empty()) err << "error: No serial ports are available.\n";
  if (json) {
    RunResult result;
    result.outcome = entries.empty() ? "NoPort" : "PortsListed";
    result.exitCode = exitCode;
    WriteResult(out, result);
  }
  return exitCode;
}

}  // namespace qv::app
