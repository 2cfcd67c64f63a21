/*
 * Finds the machine's and the user's data folders on Windows through the shell's known folders,
 * each with kWindowsDataFolder appended.
 */
#include "record/RecordLocation.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <QString>

namespace qv::record {

namespace {

// kWindowsDataFolder in the known folder id; empty when the system names none.
std::string FolderIn(REFKNOWNFOLDERID id) {
  PWSTR known = nullptr;
  // The buffer must be freed with CoTaskMemFree even when the call fails, so it is freed on both
  // paths.
  if (SHGetKnownFolderPath(id, 0, nullptr, &known) != S_OK) {
    CoTaskMemFree(known);
    return {};
  }
  // The '\\' separator is already native here, so this path needs no NativePath.
  const QString folder =
      QString::fromWCharArray(known) + QLatin1Char('\\') + QString::fromLatin1(kWindowsDataFolder);
  CoTaskMemFree(known);
  return folder.toStdString();
}

}  // namespace

std::string MachineRecordFolder() { return FolderIn(FOLDERID_ProgramData); }

std::string RecordVariable() { return qEnvironmentVariable(kRecordVariable).toStdString(); }

std::string UserRecordFolder() { return FolderIn(FOLDERID_LocalAppData); }

}  // namespace qv::record
