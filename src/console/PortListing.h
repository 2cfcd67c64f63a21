// --list-ports: which of the ports 1 to 8 exist, the device behind each, what the system
// says of it, and whether it can be had.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "serial/PortProbe.h"

namespace qv::app {

struct PortEntry {
  std::uint16_t number = 0;
  std::string device;
  std::string byId;          // the /dev/serial/by-id name that leads to it, if any
  std::string description;   // what the system says of it, where known
  std::string manufacturer;
  std::string usbId;         // "0403:6001"
  std::string serialNumber;
  PortState state = PortState::Free;  // never Missing: a missing port is not listed
  std::string failure;       // the system's text when state is Failed
};

// Each of ports 1..8 whose device exists, with its state found by opening it (and closing
// it again) on port. Leaves port closed.
std::vector<PortEntry> ListPorts(ComPort& port);

// "free", "in use", "no permission", or the failure's own text.
std::string StateText(const PortEntry& entry);

// One line per entry: number, device, state, then what is known of it.
void PrintPortList(const std::vector<PortEntry>& entries, std::ostream& out);
// One JSON object per entry ("event":"port").
void PrintPortListJson(const std::vector<PortEntry>& entries, std::ostream& out);

// --list-ports: the list on out (as JSON Lines ending in a result object with json), and
// an error on err when there is none; 0, or 2 when no port exists.
int RunPortListing(ComPort& port, bool json, std::ostream& out, std::ostream& err);

}  // namespace qv::app
