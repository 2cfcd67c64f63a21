// What the system says of its serial ports, for --list-ports: on Linux through
// QSerialPortInfo, on Windows through SetupAPI (the Ports and Modem device classes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::serial {

struct SystemPortInfo {
  std::string device;        // "/dev/ttyUSB0", "COM3"
  std::string description;   // "USB Serial Port"
  std::string manufacturer;  // "FTDI"
  std::string serialNumber;
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
};

// Every serial port the system knows of now. Empty where it tells nothing.
std::vector<SystemPortInfo> AvailablePortInfo();

// The USB ids a Windows device instance id carries:
//   USB\VID_0403&PID_6001\A600ABCD            vendor 0403, product 6001, serial A600ABCD
//   FTDIBUS\VID_0403+PID_6001+A600ABCDA\0000  the same through FTDI's own driver (whose
//                                              serial ends in the port's letter, A)
//   USB\VID_2341&PID_0043\5&2E4B1C6A&0&2      no serial: Windows made the last part up
struct DeviceIds {
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
  std::string serialNumber;
};
DeviceIds ParseInstanceId(std::string_view instanceId);

}  // namespace qv::serial
