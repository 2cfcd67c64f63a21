#include "serial/SerialPlatform.h"

namespace qv::serial {

// Windows refuses a COM port that another program holds with ERROR_ACCESS_DENIED, which
// WinPortBackend reports as held; a refusal to this user alone is rare, and said the same way.
qv::DeviceOwner DeviceOwnerOf(const std::string&) { return {}; }

std::string PermissionHint(const qv::Advice& advice) {
  return advice.device + " is refused to this user: ask an administrator, or close the program that has it";
}

}  // namespace qv::serial
