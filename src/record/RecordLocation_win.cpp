#include "record/RecordLocation.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <QString>

namespace qv::record {

std::string MachineRecordFolder() {
  PWSTR programData = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData) != S_OK) {
    CoTaskMemFree(programData);
    return {};
  }
  const QString folder = QString::fromWCharArray(programData) + QStringLiteral("\\QV5713 Upgrade");
  CoTaskMemFree(programData);
  return folder.toStdString();
}

}  // namespace qv::record
