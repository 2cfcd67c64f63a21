// --list-ports: the port survey as lines, or as JSON Lines.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "serial/PortSurvey.h"

namespace qv::app {

// One line per entry: number, device, state, then what is known of it.
void PrintPortList(const std::vector<PortEntry>& entries, std::ostream& out);
// One JSON object per entry ("event":"port").
void PrintPortListJson(const std::vector<PortEntry>& entries, std::ostream& out);

}  // namespace qv::app
