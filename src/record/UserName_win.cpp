/*
 * Asks Windows for the current account's name and returns it as UTF-8; empty when the call fails.
 */
#include "record/UserName.h"

#include <windows.h>

#include <QString>

namespace qv::record {

std::string UserName() {
  wchar_t name[257] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetUserNameW(name, &size)) return {};
  return QString::fromWCharArray(name).toStdString();
}

}  // namespace qv::record
