// The shell's files on Windows: the trace file and the image folder, in folders whose names
// hold letters of other scripts and spaces, reached by their wide names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "ScratchFolder.h"
#include "app/ImageFolder.h"
#include "image/WideText.h"
#include "console/TraceFile.h"

namespace qv::app {
namespace {

using qv::test::ScratchFolder;
using qv::test::Utf8Path;

// The names mix Latin letters with umlauts, Cyrillic, CJK, spaces, and all of these in one; each
// test below runs once per name, and SCOPED_TRACE makes a failure name its folder.
constexpr const char* kFolderNames[] = {"Prüfung", "Проверка", "試験", "QV 5713 trace",
                                        "Prüfung mit Läufen 試験"};

// The UTF-8 name goes through Utf8Path before reaching the file system; create_directories also
// makes missing parents, which the "name\images" folder made in the image test needs.
std::string MakeFolder(const ScratchFolder& scratch, const std::string& name) {
  const std::string folder = scratch / name;
  std::filesystem::create_directories(Utf8Path(folder));
  return folder;
}

TEST(TraceFileWindowsTest, IsWrittenInFoldersWithWideNamesAndSpaces) {
  for (const char* name : kFolderNames) {
    SCOPED_TRACE(name);
    ScratchFolder scratch("trace");
    // The file name holds the same letters and a space as its folder, so both parts of the path
    // are tested.
    const std::string path = MakeFolder(scratch, name) + "\\trace " + name + ".txt";
    std::string why;
    std::unique_ptr<console::TraceFile> trace = console::TraceFile::Open(path, {}, why);
    ASSERT_TRUE(trace) << why;
    trace->Stream() << "> 0D 0A\n";
    // The trace is destroyed before the file is read back, so the check sees what was written once
    // the file is closed.
    trace.reset();
    EXPECT_EQ(qv::test::ReadFile(path), "> 0D 0A\n");
  }
}

TEST(TraceFileWindowsTest, RefusesDevicesAndTheFilesOfTheRun) {
  ScratchFolder scratch("trace");
  const std::string folder = MakeFolder(scratch, "Prüfung");
  const std::string image = folder + "\\Application.hex";
  qv::test::WriteFile(image, "S0\r\n");
  // Each guarded path carries the words used when it is refused; the expected reason below is "is
  // " followed by those words.
  const std::vector<console::GuardedFile> guarded = {{image, "the image Application.hex"},
                                            {"COM3", "the port's device"}};
  // The same path with '/' for every '\', which must still be recognised as the image.
  std::string forwardSlashes = image;
  for (char& c : forwardSlashes) {
    if (c == '\\') c = '/';
  }
  // "COM3" is a device too, yet it is expected to fail as the port's device and not as "not a
  // regular file", so a guarded match is reported first.
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {"NUL", "is not a regular file"},
      {"\\\\.\\COM12", "is not a regular file"},
      {"COM3", "is the port's device"},
      {image, "is the image Application.hex"},
      // Another spelling of the same file is the same file.
      {forwardSlashes, "is the image Application.hex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    EXPECT_EQ(console::TraceFile::Open(c.path, guarded, why), nullptr);
    EXPECT_EQ(why, c.why);
  }
  // The image keeps its bytes: a refused open leaves the file untouched.
  EXPECT_EQ(qv::test::ReadFile(image), "S0\r\n");
}

TEST(ImageFolderWindowsTest, FindsTheImagesInFoldersWithWideNames) {
  // A plain string check: the images folder is the given folder with "\images" appended, spaces
  // kept.
  EXPECT_EQ(InstalledImageFolder("C:\\Program Files\\QV 5713"), "C:\\Program Files\\QV 5713\\images");
  EXPECT_TRUE(PathExists(ExecutableFolder() + "\\app_platform_tests.exe")) << ExecutableFolder();

  for (const char* name : kFolderNames) {
    SCOPED_TRACE(name);
    ScratchFolder scratch("folder");
    const std::string executable = MakeFolder(scratch, name);
    const std::string installed = MakeFolder(scratch, std::string(name) + "\\images");
    EXPECT_EQ(InstalledImageFolder(executable), installed);
    // With no images anywhere the installed folder is chosen; with images only there it stays
    // chosen; once the executable's own folder holds Application.hex, that folder wins because it
    // is searched first.
    EXPECT_EQ(ChooseImageFolder({executable, installed}), installed)
        << "none holds images: the installed folder, where they belong";
    qv::test::WriteFile(installed + "\\Programs.hex", "S0\r\n");
    EXPECT_EQ(ChooseImageFolder({executable, installed}), installed);
    qv::test::WriteFile(executable + "\\Application.hex", "S0\r\n");
    EXPECT_EQ(ChooseImageFolder({executable, installed}), executable);
  }
}

// After this copy's folders, the machine's: where the installer puts the images, in
// %ProgramData%, which a technician may write (Program Files is the administrators').
TEST(ImageFolderWindowsTest, TheMachinesFolderFollowsThisCopysOwn) {
  // The wide environment is read, so a ProgramData path with letters outside the code page reaches
  // Utf8FromWide intact.
  const wchar_t* programData = _wgetenv(L"ProgramData");
  ASSERT_NE(programData, nullptr);
  const std::string machine = Utf8FromWide(programData) + "\\QV5713 Upgrade\\images";
  EXPECT_EQ(MachineImageFolders(), std::vector<std::string>{machine});
  // The order is the executable's folder, its "images" subfolder, then the machine's folder; the
  // path ends in a two-byte UTF-8 letter.
  EXPECT_EQ(ImageSearchOrder("C:\\Users\\Technik\\Downloads\\QV Upgrade \xC3\x9C"),
            (std::vector<std::string>{"C:\\Users\\Technik\\Downloads\\QV Upgrade \xC3\x9C",
                                      "C:\\Users\\Technik\\Downloads\\QV Upgrade \xC3\x9C\\images", machine}));
  // --help and --check show them as Windows spells them, a folder of Qt's ("C:/QV") too.
  EXPECT_NE(ImageSearchHelp().find("  3. " + machine + "\n"), std::string::npos) << ImageSearchHelp();
  // The second argument false marks a folder given by --images; its forward slashes come back as
  // backslashes.
  EXPECT_EQ(ImageFolderLine("C:/QV/images", false), "Image folder: C:\\QV\\images (given by --images)\n");
}

}  // namespace
}  // namespace qv::app
