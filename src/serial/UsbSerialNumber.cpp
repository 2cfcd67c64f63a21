/*
 * Looks up device among the system's listed ports and returns the first match's serial number.
 */
#include "serial/UsbSerialNumber.h"

#include <QFileInfo>

#include "serial/PortInfo.h"

namespace qv::serial {

std::string UsbSerialNumber(const std::string& device) {
  if (device.empty()) return {};
  const QString wanted = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
  for (const SystemPortInfo& info : AvailablePortInfo()) {
    const QString location = QString::fromStdString(info.device);
    const QString canonical = QFileInfo(location).canonicalFilePath();
    // An empty wanted means device does not resolve; without that check, every listed port that
    // fails to resolve would match.
    const bool same = location == QString::fromStdString(device) ||
                      (!wanted.isEmpty() && canonical == wanted);
    if (same) return info.serialNumber;
  }
  return {};
}

}  // namespace qv::serial
