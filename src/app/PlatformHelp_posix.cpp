/*
 * POSIX texts for --help: example devices, how port n maps to a device, and the stop signals.
 */
#include "app/PlatformHelp.h"

namespace qv::app {

// The line break and spaces continue the text in the option column.
const char* PortDeviceExamples() { return "/dev/ttyUSB0,\n                    /dev/serial/by-id/..., COM12"; }

const char* PortNumberHelp() {
  return "  is set; otherwise the n-th serial device of the system, in natural name order\n"
         "  (ttyS2 before ttyS10).\n";
}

const char* StoppedExitLines() { return "  130  stopped by SIGINT (Ctrl+C); 143 by SIGTERM\n"; }

}  // namespace qv::app
