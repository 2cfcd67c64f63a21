// Finding the instrument's port at start-up, shared by the window and the headless front
// end: probe ports 1 to 8, list those that exist, open the first listed one that opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "serial/ComPort.h"

namespace qv::serial {

// Probes each of ports 1..8 (ProbePort). A port that opens is listed; so is one that
// another program holds; a port that is missing, refused or failed is left out. Nothing
// is reported. Leaves the port closed.
std::vector<std::uint16_t> ProbePorts(ComPort& port);

// Opens the first port of list that opens; its index in list, or nothing (port closed).
std::optional<std::size_t> OpenFirstListed(ComPort& port, const std::vector<std::uint16_t>& list);

}  // namespace qv::serial
