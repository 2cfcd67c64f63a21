// A port this user may not open is followed by what grants it: the device's real group and
// mode, and the user by name.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "console/ConsoleView.h"
#include "console/PortOpening.h"
#include "AppTestSupport.h"
#include "ScratchFolder.h"

namespace qv::test {
namespace {

// The test runs only as root; for any other effective user it is reported as skipped. Root's own
// effective group is used as the device's group.
TEST(PortOpeningTest, ADeviceRefusedToTheUserNamesItsGroupAndTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file another group";
  qv::test::ScratchFolder folder{"opening"};
  const std::string device = folder.Path() + "/port";
  // A one-byte file is created at the device path so the note has a real group and mode to read
  // from stat. The chmod to 0660 fixes the mode text the note must print.
  std::ofstream(device).put('\n');
  ASSERT_EQ(::chmod(device.c_str(), 0660), 0) << std::strerror(errno);
  const group* owner = ::getgrgid(::getegid());
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_TRUE(owner != nullptr && user != nullptr);

  // The fake port refuses port 0 with NoPermission, so OpenConsolePort must return false. The
  // refusal is written as one error line, with the note directly after it.
  FakeComPort port;
  port.failures.emplace(0, SerialError(SerialErrorKind::NoPermission, "Permission denied"));
  std::ostringstream out;
  std::ostringstream err;
  console::ConsoleView view(out, err, console::ConsoleStyle{});
  EXPECT_FALSE(console::OpenConsolePort(console::PortSelection{{console::PortChoice{0, device}}, false}, port, view));

  const std::string error = "error: " + device + ": Permission denied\n";
  ASSERT_TRUE(err.str().starts_with(error)) << err.str();
  // The note must name the group that getgrgid gives for the effective gid, the mode in octal, and
  // the login name between spaces. The literal $USER must not appear: the name is looked up, not
  // left to the shell.
  const std::string note = err.str().substr(error.size());
  EXPECT_TRUE(note.starts_with("note: " + device + " belongs to the group " + owner->gr_name +
                               " (mode 0660)"))
      << note;
  EXPECT_NE(note.find(std::string(" ") + user->pw_name + " "), std::string::npos) << note;
  EXPECT_EQ(note.find("$USER"), std::string::npos) << note;
}

}  // namespace
}  // namespace qv::test
