// Which device stands behind serial port n. The window offers the ports 1 to 8; the
// environment can point any of them elsewhere (a pseudo-terminal, an adapter with an odd
// name), which is how the simulator and the tests reach the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::serial {

// The ports the utility offers: 1 to 8.
inline constexpr std::uint16_t kFirstPort = 1;
inline constexpr std::uint16_t kLastPort = 8;
// QV5713_PORT_<n> names the device of port n.
inline constexpr std::string_view kPortVariablePrefix = "QV5713_PORT_";

// The device of port n: the value of QV5713_PORT_<n> when that variable is set (an empty
// value: the port does not exist), otherwise the platform's own device of port n.
// nullopt when the port does not exist.
std::optional<std::string> PortDevice(int n);

// The platform's device of port n: "COMn" on Windows; elsewhere the n-th serial device the
// system reports, in the natural order of their names.
std::optional<std::string> SystemPortDevice(int n);

// The n-th (from 1) of the given device paths in natural name order (NaturalLess);
// nullopt past the end.
std::optional<std::string> NthDeviceByName(int n, std::vector<std::string> devices);

// Name order with every run of digits taken as a number: "ttyS2" before "ttyS10",
// "ttyS10" before "ttyUSB0".
bool NaturalLess(std::string_view a, std::string_view b);

// The name of the variable that overrides port n.
std::string PortVariable(int n);

}  // namespace qv::serial
