/*
 * Lists serial ports through QSerialPortInfo in the order Qt reports them, with text converted to
 * UTF-8 and ids left unset where Qt reports none.
 */
#include <QSerialPortInfo>

#include "serial/PortInfo.h"

namespace qv::serial {

std::vector<SystemPortInfo> AvailablePortInfo() {
  std::vector<SystemPortInfo> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SystemPortInfo port;
    port.device = info.systemLocation().toStdString();
    port.description = info.description().toStdString();
    port.manufacturer = info.manufacturer().toStdString();
    port.serialNumber = info.serialNumber().toStdString();
    if (info.hasVendorIdentifier()) port.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) port.productId = info.productIdentifier();
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace qv::serial
