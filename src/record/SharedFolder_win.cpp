#include "record/SharedFolder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <QDir>

#include <string>

namespace qv::record {

namespace {

// Allow BUILTIN\Users "modify" (read, write, execute, delete: 0x1301bf), inherited by the
// files and folders made in it. A file another user made in %ProgramData% is otherwise
// only readable by the rest.
constexpr const wchar_t* kUsersModify = L"D:(A;OICI;0x1301bf;;;BU)";

}  // namespace

bool MakeSharedFolder(const std::string& folder) {
  const QString path = QString::fromStdString(folder);
  if (!QDir().mkpath(path)) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kUsersModify, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return true;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL entries = nullptr;
  if (GetSecurityDescriptorDacl(descriptor, &present, &entries, &defaulted) && present) {
    std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Unprotected: the entries inherited from %ProgramData% stay beside the new one.
    SetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, entries, nullptr);
  }
  LocalFree(descriptor);
  return true;
}

void ShareRecordFiles(const std::string&) {}

bool ReadOnlyForThisUser(const std::string& path) {
  const std::wstring native = QDir::toNativeSeparators(QString::fromStdString(path)).toStdWString();
  const HANDLE file = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace qv::record
