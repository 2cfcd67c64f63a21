// Where an installed or copied utility finds its images without --images: a copy of the
// real program in a folder of its own, run from a folder that holds other images, which
// must never be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "E2eSupport.h"
#include "console/ShownText.h"

namespace qv::e2e {
namespace {

namespace fs = std::filesystem;
constexpr auto kCheckTimeout = 20s;

enum class Images { BesideTheExecutable, InTheDataFolder, InBoth, Nowhere };

struct FolderCase {
  std::string name;
  std::string binFolder;  // the folder the program is copied into, under the scratch folder
  Images images;
};
inline void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// The data folder of a copy in <root>/bin, as the Linux install layout has it.
const std::string kDataFolder = "share/qv5713-upgrade/images";

class ImageFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ImageFolderTest, CheckReadsTheImagesOfTheFolderFoundAndSaysWhich) {
  const FolderCase& c = GetParam();
  ScratchFolder folder;
  // The folder as the kernel names the running program's: no symbolic links.
  const fs::path root = fs::canonical(folder.FsPath());
  const fs::path bin = root / c.binFolder;
  const fs::path data = bin.parent_path() / kDataFolder;
  const fs::path stray = root / "cwd";
  fs::create_directories(bin);
  fs::create_directories(data);
  fs::create_directories(stray);
  const fs::path program = bin / "qv5713-upgrade";
  fs::copy_file(kUtility, program);

  // Good images of their own in the folder the program is started from: were an empty
  // folder name taken for the current directory, these would be checked and pass.
  ASSERT_TRUE(MakeImage("app", (stray / "Application.hex").string(), 224, 7));
  ASSERT_TRUE(MakeImage("data", (stray / "Programs.hex").string(), 96, 7));
  fs::path expected = bin;
  if (c.images == Images::BesideTheExecutable || c.images == Images::InBoth) {
    ASSERT_TRUE(MakeImage("app", (bin / "Application.hex").string(), 4096, 1));
    ASSERT_TRUE(MakeImage("data", (bin / "Programs.hex").string(), 2048, 2));
  }
  if (c.images == Images::InTheDataFolder || c.images == Images::InBoth) {
    ASSERT_TRUE(MakeImage("app", (data / "Application.hex").string(), 8192, 3));
    ASSERT_TRUE(MakeImage("data", (data / "Programs.hex").string(), 1024, 4));
    if (c.images == Images::InTheDataFolder) expected = data;
  }
  // Without images anywhere, they belong in the data folder.
  if (c.images == Images::Nowhere) expected = data;

  ChildProcess check("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" --check", "sh", stray.string(),
                                 program.string()},
                     PortEnvironment(folder, ""));
  ASSERT_EQ(check.StartError(), "");
  const std::optional<ExitStatus> status = check.Wait(Clock::now() + kCheckTimeout);
  const std::string out = check.Out().Text();
  const std::string err = check.Err().Text();

  const std::string application = (expected / "Application.hex").string();
  const std::string programs = (expected / "Programs.hex").string();
  // Paths as a person is shown them: a folder name that is not UTF-8 comes out escaped.
  const std::string folderLine = "Image folder: " + console::ShownText(expected.string()) +
                                 " (searched in order: " + console::ShownText(bin.string()) + ", " +
                                 console::ShownText(data.lexically_normal().string()) + ")\n";
  if (c.images == Images::Nowhere) {
    EXPECT_EQ(status, Exited(1));
    EXPECT_EQ(out, folderLine);
    EXPECT_EQ(err, "warning: Cannot open the file " + application + ".\n" + "note: " + application +
                       ": the file cannot be opened\n" + "warning: Cannot open the hex file " +
                       programs + ".\n" + "note: " + programs + ": the file cannot be opened\n" +
                       "note: Application.hex and Programs.hex belong in " + expected.string() +
                       "; --images DIR reads them from another folder\n");
  } else {
    EXPECT_EQ(status, Exited(0)) << err;
    EXPECT_EQ(out, folderLine +
                       CheckSummary(application, ReadFile(application), console::ShownText(application)) +
                       CheckSummary(programs, ReadFile(programs), console::ShownText(programs)));
    EXPECT_EQ(err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Search, ImageFolderTest,
    ::testing::Values(FolderCase{"BesideTheExecutable", "bin", Images::BesideTheExecutable},
                      FolderCase{"InTheDataFolder", "bin", Images::InTheDataFolder},
                      FolderCase{"BesideTheExecutableFirst", "bin", Images::InBoth},
                      FolderCase{"NowhereNamesTheDataFolder", "bin", Images::Nowhere},
                      // Not UTF-8: the folder as the system names it, byte for byte.
                      FolderCase{"NonUtf8FolderName", "tech-\xff\xfe/bin", Images::BesideTheExecutable},
                      FolderCase{"NonUtf8DataFolder", "\xe9t\xe9/bin", Images::InTheDataFolder}),
    CaseName<FolderCase>);

struct EmptyFolderCase {
  std::string name;
  std::vector<std::string> arguments;
};
inline void PrintTo(const EmptyFolderCase& c, std::ostream* out) { *out << c.name; }

class EmptyImageFolderTest : public ::testing::TestWithParam<EmptyFolderCase> {};

TEST_P(EmptyImageFolderTest, IsABadArgument) {
  ScratchFolder folder;
  const RunResult result = RunUtility(GetParam().arguments, PortEnvironment(folder, ""), kCheckTimeout);
  EXPECT_EQ(result.status, Exited(2));
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("error: --images needs a folder\n")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, EmptyImageFolderTest,
    ::testing::Values(EmptyFolderCase{"Check", {"--check", "--images", ""}},
                      EmptyFolderCase{"Headless", {"--headless", "--port", "1", "--images", ""}}),
    CaseName<EmptyFolderCase>);

}  // namespace
}  // namespace qv::e2e
