#include "record/RecordLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace qv::record {

std::string DefaultRecordPath() {
  if (qEnvironmentVariableIsSet(kRecordVariable)) {
    return qEnvironmentVariable(kRecordVariable).toStdString();
  }
  const std::string folder = MachineRecordFolder();
  if (folder.empty()) return {};
  return QDir(QString::fromStdString(folder))
      .filePath(QString::fromLatin1(kRecordFileName))
      .toStdString();
}

std::string PrepareRecordFolder(const std::string& recordPath) {
  const QDir folder = QFileInfo(QString::fromStdString(recordPath)).absoluteDir();
  if (folder.exists() || folder.mkpath(QStringLiteral("."))) return {};
  return "its folder " + QDir::toNativeSeparators(folder.path()).toStdString() + " cannot be made";
}

}  // namespace qv::record
