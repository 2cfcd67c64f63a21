#include <QSerialPortInfo>

#include "serial/PortMap.h"

namespace qv::serial {

// There are no fixed names here: ttyS0, ttyUSB0, ttyACM0 or cu.usbserial-* come and go
// with the hardware, so port n is simply the n-th device the system knows of.
std::optional<std::string> SystemPortDevice(int n) {
  std::vector<std::string> devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (!info.isNull()) devices.push_back(info.systemLocation().toStdString());
  }
  return NthDeviceByName(n, std::move(devices));
}

}  // namespace qv::serial
