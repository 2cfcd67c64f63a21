// The port where QtSerialPort is at hand: the shell over QSerialPort.
#pragma once

#include <memory>

#include "serial/PortShell.h"
#include "serial/QtPortBackend.h"

namespace qv::serial {

class QtComPort final : public PortShell {
 public:
  QtComPort() : PortShell(std::make_unique<QtPortBackend>()) {}
};

}  // namespace qv::serial
