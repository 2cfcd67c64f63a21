// The console front ends' own texts that more than one place says, each named once.
#pragma once

#include <string>

namespace qv::console {

// The note after a port that cannot be had or gives no answer.
inline constexpr const char* kListPortsNote = "qv5713-upgrade --list-ports lists the ports that exist";

// What a run, the image check or the trace says when signal n has stopped it.
inline std::string StoppedBySignalText(int signalNumber) {
  return "stopped by signal " + std::to_string(signalNumber);
}

}  // namespace qv::console
