// --list-ports: the port survey as lines, or as JSON Lines, and the mode that prints it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "serial/PortSurvey.h"

namespace qv::console {

// One line per entry: number, device, state, then what is known of it.
void PrintPortList(const std::vector<serial::PortEntry>& entries, std::ostream& out);
// One JSON object per entry ("event":"port").
void PrintPortListJson(const std::vector<serial::PortEntry>& entries, std::ostream& out);

// --list-ports: the list on out (as JSON Lines ending in a result object with json), and
// an error on err when there is none; 0, or 2 when no port exists.
int RunPortListing(serial::ComPort& port, bool json, std::ostream& out, std::ostream& err);

}  // namespace qv::console
