#include "serial/UsbSerialNumber.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace qv::app {

std::string UsbSerialNumber(const std::string& device) {
  if (device.empty()) return {};
  const QString wanted = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    const QString location = info.systemLocation();
    const QString canonical = QFileInfo(location).canonicalFilePath();
    const bool same = location == QString::fromStdString(device) ||
                      (!wanted.isEmpty() && canonical == wanted);
    if (same) return info.serialNumber().toStdString();
  }
  return {};
}

}  // namespace qv::app
