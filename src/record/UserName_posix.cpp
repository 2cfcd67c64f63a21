/*
 * Reads the effective user's login name from the password database; with no entry, returns "uid "
 * and the numeric ID instead.
 */
#include "record/UserName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace qv::record {

std::string UserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return "uid " + std::to_string(geteuid());
  }
  return found->pw_name;
}

}  // namespace qv::record
