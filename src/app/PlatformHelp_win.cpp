/*
 * Windows texts for --help: COM device examples, the COMn rule, and Ctrl+C/Ctrl+Break stops.
 */
#include "app/PlatformHelp.h"

namespace qv::app {

const char* PortDeviceExamples() { return "COM3,\n                    COM12"; }

const char* PortNumberHelp() {
  return "  is set; otherwise COMn, as Device Manager lists it under \"Ports (COM & LPT)\".\n";
}

const char* StoppedExitLines() { return "  130  stopped by Ctrl+C; 143 by Ctrl+Break\n"; }

}  // namespace qv::app
