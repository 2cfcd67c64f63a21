// The parts of --help that differ from one system to another: how the system names a
// serial device, which device a port number stands for, and how a run is stopped from
// outside.
#pragma once

namespace qv::app {

// Devices as --port takes them, for the option's help, with a line break and the option
// column's indent where the line grows long.
const char* PortDeviceExamples();

// The lines of the "Ports:" section after the one on QV5713_PORT_<n>, each two spaces in
// and ending in a line end: which device port n is otherwise.
const char* PortNumberHelp();

// The exit status lines of a stopped run, each two spaces in and ending in a line end.
const char* StoppedExitLines();

}  // namespace qv::app
