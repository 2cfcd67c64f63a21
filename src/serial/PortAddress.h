// Which device a port opens: the one named outright (--port /dev/ttyUSB0), or else the one
// its number maps to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::serial {

class PortAddress {
 public:
  void SetNumber(std::uint16_t number) { number_ = number; }
  std::uint16_t Number() const { return number_; }
  // Empty goes back to the number's device.
  void SetDevice(const std::string& device) { device_ = device; }

  // The device to open; nothing when none is named and the number maps to none.
  std::optional<std::string> Device() const;

 private:
  std::uint16_t number_ = 0;
  std::string device_;
};

}  // namespace qv::serial
