#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "serial/SerialPlatform.h"

namespace qv::serial {

// QSerialPort reports EACCES, EBUSY and a held lock file alike as PermissionError. Asking
// first keeps a real lack of permission apart, so only a held device is reported as held.
std::optional<DeviceAccessProblem> CheckDeviceAccess(const std::string& device) {
  // QSerialPort locks a device by a file named "LCK.." and the device's path with every
  // '/' as '_'; a name the file system cannot hold makes the open fail as if the device
  // were held.
  constexpr std::size_t kLockFilePrefix = 5;  // "LCK.."
  constexpr std::size_t kLongestFileName = 255;
  if (kLockFilePrefix + device.size() > kLongestFileName) {
    return DeviceAccessProblem{false, false,
                               "the path is too long for the device's lock file (over " +
                                   std::to_string(kLongestFileName) +
                                   " bytes): name the device by a shorter path"};
  }
  if (::access(device.c_str(), R_OK | W_OK) == 0) return std::nullopt;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return DeviceAccessProblem{true, false, {}};
  return DeviceAccessProblem{false, error == EACCES || error == EPERM, std::strerror(error)};
}

namespace {

// getpwuid_r and getgrgid_r say how large a buffer they need only by failing with ERANGE.
template <typename Entry, typename Lookup>
std::optional<std::string> NameOf(Lookup lookup) {
  std::vector<char> buffer(1024);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    if constexpr (std::is_same_v<Entry, passwd>) return std::string(found->pw_name);
    else return std::string(found->gr_name);
  }
}

// A name as a shell word to be typed as it stands: quoted unless it holds only characters
// no shell treats apart.
std::string ShellWord(const std::string& name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
  });
  if (plain && name.front() != '-') return name;
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ModeText(std::uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

qv::DeviceOwner DeviceOwnerOf(const std::string& device) {
  qv::DeviceOwner owner;
  const uid_t uid = ::geteuid();
  owner.user = NameOf<passwd>([uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
                 return ::getpwuid_r(uid, entry, buffer, size, found);
               }).value_or("uid " + std::to_string(uid));
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0) return owner;
  const gid_t gid = status.st_gid;
  owner.group = NameOf<group>([gid](group* entry, char* buffer, std::size_t size, group** found) {
                  return ::getgrgid_r(gid, entry, buffer, size, found);
                }).value_or(std::to_string(gid));
  owner.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  owner.groupMayUse = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  owner.groupIsAdmin = gid == 0;
  return owner;
}

// Membership of a new group takes effect in the next login session, not in this one.
std::string PermissionHint(const qv::Advice& advice) {
  const qv::DeviceOwner& owner = advice.owner;
  const std::string user = owner.user.empty() ? std::string("the user") : owner.user;
  const std::string userWord = owner.user.empty() ? std::string("$USER") : ShellWord(owner.user);
  if (owner.group.empty()) {
    return "add " + user + " to the group that owns " + advice.device +
           " (usually dialout: sudo usermod -aG dialout " + userWord + "), then log in again";
  }
  const std::string ownedBy = advice.device + " belongs to the group " + owner.group + " (mode " +
                              ModeText(owner.mode) + ")";
  const std::string askAdministrator = ": ask an administrator to let " + user + " use it";
  if (!owner.groupMayUse) return ownedBy + ", which may not use it" + askAdministrator;
  if (owner.groupIsAdmin) return ownedBy + ", which no user should join for it" + askAdministrator;
  return ownedBy + ": add " + user + " to it (sudo usermod -aG " + ShellWord(owner.group) + " " +
         userWord + "), then log in again";
}

// Root ignores TIOCEXCL, which QSerialPort relies on; an advisory lock on the open file
// keeps a second opener of this program out whoever runs it.
bool LockDevice(SerialHandle handle) {
  return ::flock(handle, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace qv::serial
