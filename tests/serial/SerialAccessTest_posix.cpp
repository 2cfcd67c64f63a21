// What a user who may not open a device is told: the device's real group and mode, the
// user's real name, and what to do, from a file whose owner and mode the test sets.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "serial/SerialPlatform.h"

namespace qv::test {
namespace {

std::string RealUser() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(::geteuid());
}

// A group other than the system's own, as the system names it.
std::optional<std::pair<gid_t, std::string>> SomeGroup() {
  ::setgrent();
  std::optional<std::pair<gid_t, std::string>> found;
  while (const group* entry = ::getgrent()) {
    if (entry->gr_gid != 0) {
      found.emplace(entry->gr_gid, entry->gr_name);
      break;
    }
  }
  ::endgrent();
  return found;
}

std::string GroupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string HintFor(const std::string& device) {
  return serial::PermissionHint(qv::AdviseOnRefusedDevice(2, device, serial::DeviceOwnerOf(device)));
}

TEST(PermissionHintTest, NamesTheDevicesGroupAndModeAndTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another group";
  const std::optional<std::pair<gid_t, std::string>> other = SomeGroup();
  if (!other) GTEST_SKIP() << "the system has no group besides its own";
  qv::test::ScratchFolder folder{"access"};
  const std::string device = folder.Path() + "/port2";
  std::ofstream(device).put('\n');
  const std::string user = RealUser();

  struct Case {
    const char* name;
    gid_t gid;
    mode_t mode;
    std::string expected;
  };
  const std::string root = GroupName(0);
  const std::vector<Case> cases = {
      {"the group may use it", other->first, 0660,
       device + " belongs to the group " + other->second + " (mode 0660): add " + user +
           " to it (sudo usermod -aG " + other->second + " " + user + "), then log in again"},
      {"the group may only read it", other->first, 0640,
       device + " belongs to the group " + other->second + " (mode 0640), which may not use it: "
                "ask an administrator to let " + user + " use it"},
      {"the system's own group", 0, 0660,
       device + " belongs to the group " + root + " (mode 0660), which no user should join for "
                "it: ask an administrator to let " + user + " use it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chown(device.c_str(), ::geteuid(), c.gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(device.c_str(), c.mode), 0) << std::strerror(errno);
    EXPECT_EQ(HintFor(device), c.expected);
  }
}

// A device the system says nothing of still names the user, never a placeholder.
TEST(PermissionHintTest, WithoutTheDeviceTheUserIsStillNamed) {
  qv::test::ScratchFolder folder{"access"};
  const std::string device = folder.Path() + "/gone";
  const std::string user = RealUser();
  EXPECT_EQ(HintFor(device), "add " + user + " to the group that owns " + device +
                                 " (usually dialout: sudo usermod -aG dialout " + user +
                                 "), then log in again");
}

}  // namespace
}  // namespace qv::test
