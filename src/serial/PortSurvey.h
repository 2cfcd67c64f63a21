// Which of the ports 1 to 8 exist, the device behind each, what the system says of it, and
// whether it can be had: for --list-ports, for the window's port list and for the messages
// that name a port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "serial/PortProbe.h"

namespace qv::serial {

// What the window and the console say when not one of ports 1..8 can be had.
inline constexpr const char* kNoPortsMessage = "No serial ports are available.";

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

// The device and, where the system knows it, what it is: "/dev/ttyUSB0 (FT232R USB UART)".
// Opens nothing.
std::string DeviceWithDescription(const std::string& device);

}  // namespace qv::serial
