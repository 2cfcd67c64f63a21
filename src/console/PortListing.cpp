/*
 * Prints the port survey either as human lines or as JSON objects, one line per port.
 * RunPortListing takes the survey from ListPorts, prints it in the chosen form, and reports an
 * error on err when the survey is empty. With json it then ends with a result object. Device names
 * and driver texts pass through ShownText in the human form, and through JsonString escaping in
 * the JSON form.
 */
#include "console/PortListing.h"

#include "console/ExitCodes.h"
#include "console/JsonLine.h"
#include "console/ConsoleOutcome.h"
#include "console/ConsoleSink.h"
#include "console/ResultLine.h"
#include "console/ShownText.h"
#include "serial/PortSurvey.h"

namespace qv::console {

void PrintPortList(const std::vector<serial::PortEntry>& entries, std::ostream& out) {
  for (const serial::PortEntry& entry : entries) {
    // Every text here is the system's: a device name, what a driver says of it.
    out << entry.number << "  " << ShownText(entry.device) << "  " << ShownText(StateText(entry));
    std::string details;
    // Appends each non-empty value after its label. The parenthesis opens before the first value
    // and later values are separated by commas, so a description D and a USB id U give "  (D, USB
    // U)".
    const auto add = [&](const std::string& label, const std::string& value) {
      if (value.empty()) return;
      details += details.empty() ? "  (" : ", ";
      details += label + ShownText(value);
    };
    add("", entry.description);
    add("", entry.manufacturer);
    add("USB ", entry.usbId);
    add("serial number ", entry.serialNumber);
    add("", entry.byId);
    // The parenthesis is closed only if one was opened, so a port with no details prints none.
    if (!details.empty()) details += ')';
    out << details << '\n';
  }
  out.flush();
}

void PrintPortListJson(const std::vector<serial::PortEntry>& entries, std::ostream& out) {
  for (const serial::PortEntry& entry : entries) {
    JsonLine line;
    line.Add("event", "port").Add("port", static_cast<int>(entry.number)).Add("device", entry.device);
    line.Add("state", StateText(entry));
    // Empty fields are left out of the object rather than written as empty strings.
    if (!entry.byId.empty()) line.Add("by_id", entry.byId);
    if (!entry.description.empty()) line.Add("description", entry.description);
    if (!entry.manufacturer.empty()) line.Add("manufacturer", entry.manufacturer);
    if (!entry.usbId.empty()) line.Add("usb_id", entry.usbId);
    if (!entry.serialNumber.empty()) line.Add("serial_number", entry.serialNumber);
    out << line.Text() << '\n';
  }
  out.flush();
}

int RunPortListing(serial::ComPort& port, bool json, std::ostream& out, std::ostream& err) {
  const std::vector<serial::PortEntry> entries = ListPorts(port);
  // An empty survey still prints, as no lines, and its exit code is kExitNoPort.
  const int exitCode = entries.empty() ? kExitNoPort : kExitSuccess;
  if (json) {
    PrintPortListJson(entries, out);
  } else {
    PrintPortList(entries, out);
  }
  if (entries.empty()) WriteMessage(err, MessageLevel::Error, serial::kNoPortsMessage);
  if (json) {
    RunResult result;
    result.outcome = OutcomeName(entries.empty() ? ConsoleOutcome::NoPort : ConsoleOutcome::PortsListed);
    result.exitCode = exitCode;
    WriteResult(out, result);
  }
  return exitCode;
}

}  // namespace qv::console
