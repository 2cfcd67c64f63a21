// The port of this system, chosen by the build: the shell (PortShell) over QSerialPort
// where QtSerialPort is at hand, over the Win32 API on Windows.
#pragma once

#include <atomic>
#include <memory>

#include "serial/ComPort.h"

namespace qv::serial {

// A closed port. Once *stop reads true (stop may be null: never), nothing more is written.
std::unique_ptr<ComPort> MakeSystemComPort(const std::atomic<bool>* stop = nullptr);

}  // namespace qv::serial
