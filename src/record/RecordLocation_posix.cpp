#include "record/RecordLocation.h"

#include <QDir>
#include <QStandardPaths>

namespace qv::record {

std::string MachineRecordFolder() { return QV_RECORD_FOLDER; }

// The bytes: decoded, a name that is not UTF-8 would name another file.
std::string RecordVariable() { return qgetenv(kRecordVariable).toStdString(); }

std::string UserRecordFolder() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return {};
  return QDir(data).filePath(QStringLiteral("qv5713-upgrade")).toStdString();
}

}  // namespace qv::record
