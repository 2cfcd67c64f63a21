/*
 * Builds record paths from the system's folders and creates a record's missing folder. The
 * machine's folder is made shared; the user's is made with the ordinary permissions.
 */
#include "record/RecordLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "image/NativePath.h"
#include "record/SharedFolder.h"

namespace qv::record {

namespace {

std::string RecordIn(const std::string& folder) {
  // No folder means no record path: callers read an empty path as no record.
  if (folder.empty()) return {};
  // A path that messages and --help show as the system spells it.
  return image::NativePath(
      QDir(QString::fromStdString(folder)).filePath(QString::fromLatin1(kRecordFileName)).toStdString());
}

}  // namespace

std::string DefaultRecordPath() {
  // If the variable is set but empty, RecordVariable gives an empty path, and with it
  // OpenRunRecord opens no record.
  if (qEnvironmentVariableIsSet(kRecordVariable)) return RecordVariable();
  return RecordIn(MachineRecordFolder());
}

std::string UserRecordPath() { return RecordIn(UserRecordFolder()); }

std::string PrepareRecordFolder(const std::string& recordPath, bool machineFolder) {
  const QDir folder = QFileInfo(QString::fromStdString(recordPath)).absoluteDir();
  // An existing folder is taken as it is; its permissions are not changed.
  if (folder.exists()) return {};
  const bool made = machineFolder ? MakeSharedFolder(folder.path().toStdString())
                                  : folder.mkpath(QStringLiteral("."));
  if (made) return {};
  // Shown with native separators because the text ends up in the user-facing messages of
  // RecordChoice.
  return "its folder " + QDir::toNativeSeparators(folder.path()).toStdString() + " cannot be made";
}

}  // namespace qv::record
