// Where the images are read from without --images: the executable's folder, then the
// installed data folder, a folder taken whole; and never an empty name.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ImageFolder.h"
#include "AppTestSupport.h"
#include "app/ArgumentParser.h"
#include "app/WindowOptions.h"
#include "image/NativePath.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

struct SearchCase {
  const char* name;
  std::vector<const char*> besideExecutable;  // files put in the executable's folder
  std::vector<const char*> inDataFolder;      // and in the installed data folder
  bool executableFolderExists;
  bool dataFolderChosen;
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class ImageSearchOrderTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ImageSearchOrderTest, TheFirstFolderThatHoldsAnImageIsTaken) {
  const SearchCase& c = GetParam();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string executableFolder = QFile::encodeName(root.filePath("bin")).toStdString();
  const std::string dataFolder = app::InstalledImageFolder(executableFolder);
  ASSERT_NE(dataFolder, executableFolder);
  if (c.executableFolderExists) fs::create_directories(executableFolder);
  fs::create_directories(dataFolder);
  for (const char* file : c.besideExecutable) std::ofstream(fs::path(executableFolder) / file) << "S0\r\n";
  for (const char* file : c.inDataFolder) std::ofstream(fs::path(dataFolder) / file) << "S0\r\n";

  const std::vector<std::string> order = app::ImageSearchOrder(executableFolder);
  std::vector<std::string> expected{executableFolder, dataFolder};
  for (const std::string& folder : app::MachineImageFolders()) expected.push_back(folder);
  EXPECT_EQ(order, expected);
  // This copy's folders only: the machine's may hold what another copy put there.
  const std::vector<std::string> ownFolders(order.begin(), order.begin() + 2);
  EXPECT_EQ(app::ChooseImageFolder(ownFolders), c.dataFolderChosen ? dataFolder : executableFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ImageSearchOrderTest,
    ::testing::Values(
        SearchCase{"BothBesideTheExecutable", {"Application.hex", "Programs.hex"},
                   {"Application.hex", "Programs.hex"}, true, false},
        // A folder is taken whole: never one image from here and the other from there.
        SearchCase{"OneBesideTheExecutable", {"Programs.hex"}, {"Application.hex", "Programs.hex"},
                   true, false},
        SearchCase{"OnlyInTheDataFolder", {}, {"Application.hex", "Programs.hex"}, true, true},
        SearchCase{"OneInTheDataFolder", {}, {"Programs.hex"}, true, true},
        // "Application.hex.txt" is what Explorer's hidden extensions make of a renamed file.
        SearchCase{"OtherFilesDoNotCount", {"Application.hex.txt", "Programs.hex.bak"},
                   {"Programs.hex"}, true, true},
        // Its messages then name the files where they belong: in the data folder of an
        // installed copy, never beside a program in /usr/bin.
        SearchCase{"NowhereMeansTheDataFolder", {}, {}, true, true},
        SearchCase{"NoExecutableFolder", {}, {"Application.hex"}, false, true}),
    [](const ::testing::TestParamInfo<SearchCase>& param) { return std::string(param.param.name); });

// A copy that is just a folder has no data folder: its images belong beside it.
TEST(ImageSearchOrderTest, WithoutADataFolderNowhereMeansTheExecutablesFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::string executableFolder = QFile::encodeName(root.path()).toStdString();
  const std::vector<std::string> order = app::ImageSearchOrder(executableFolder);
  EXPECT_EQ(app::ChooseImageFolder({order[0], order[1]}), executableFolder);
  EXPECT_EQ(app::MissingImagesHint(executableFolder),
            "Application.hex and Programs.hex belong in " + image::NativePath(executableFolder) +
                "; --images DIR reads them from another folder");
  std::ofstream(fs::path(executableFolder) / "Programs.hex") << "S0\r\n";
  EXPECT_EQ(app::MissingImagesHint(executableFolder), "");
}

// On Windows a third folder follows: the machine's, where the installer puts the images
// (Program Files is not the technician's to write). An unpacked zip has its own "images",
// an installed copy has none beside it.
struct MachineCase {
  const char* name;
  bool copyHasDataFolder;
  const char* holdsImages;  // "exe", "copy", "machine" or nothing
  const char* chosen;
};

void PrintTo(const MachineCase& c, std::ostream* out) { *out << c.name; }

class MachineImageFolderTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineImageFolderTest, ThisCopysFoldersComeBeforeTheMachines) {
  const MachineCase& c = GetParam();
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // UTF-8, as the utility names folders inside on every system.
  const auto folder = [&root](const char* name) { return root.filePath(QString::fromUtf8(name)).toStdString(); };
  const std::map<std::string, std::string> folders = {
      {"exe", folder("QV Upgrade \xC3\x9C")}, {"copy", folder("QV Upgrade \xC3\x9C/images")},
      {"machine", folder("ProgramData/QV5713 Upgrade/images")}};
  // The folders' names are UTF-8, as the utility's own: made through wide names on Windows,
  // not through the system's code page.
  const auto path = [](const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); };
  fs::create_directories(path(folders.at("exe")));
  fs::create_directories(path(folders.at("machine")));
  if (c.copyHasDataFolder) fs::create_directories(path(folders.at("copy")));
  if (c.holdsImages != nullptr) std::ofstream(path(folders.at(c.holdsImages)) / "Application.hex") << "S0\r\n";
  const std::vector<std::string> order{folders.at("exe"), folders.at("copy"), folders.at("machine")};
  EXPECT_EQ(app::ChooseImageFolder(order), folders.at(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MachineImageFolderTest,
    ::testing::Values(MachineCase{"UnpackedZipEmpty", true, nullptr, "copy"},
                      MachineCase{"UnpackedZipHoldsThem", true, "copy", "copy"},
                      MachineCase{"BesideTheExecutable", true, "exe", "exe"},
                      MachineCase{"InstalledEmpty", false, nullptr, "machine"},
                      MachineCase{"InstalledHoldsThem", false, "machine", "machine"},
                      // An empty zip copy reads what the installer's folder holds.
                      MachineCase{"UnpackedZipEmptyMachineHoldsThem", true, "machine", "machine"}),
    [](const ::testing::TestParamInfo<MachineCase>& param) { return std::string(param.param.name); });

TEST(InstalledImageFolderTest, FollowsTheInstallLayoutFromTheExecutablesFolder) {
  if (std::string(QV_IMAGES_FROM_BINDIR) != "../share/qv5713-upgrade/images") {
    GTEST_SKIP() << "install layout " << QV_IMAGES_FROM_BINDIR;
  }
  EXPECT_EQ(app::InstalledImageFolder("/usr/bin"), "/usr/share/qv5713-upgrade/images");
  EXPECT_EQ(app::InstalledImageFolder("/usr/local/bin/"), "/usr/local/share/qv5713-upgrade/images");
  EXPECT_EQ(app::InstalledImageFolder("/home/tech/qv5713-upgrade-2.24/bin"),
            "/home/tech/qv5713-upgrade-2.24/share/qv5713-upgrade/images");
  EXPECT_EQ(app::InstalledImageFolder("/bin"), "/share/qv5713-upgrade/images");
  EXPECT_EQ(app::InstalledImageFolder("/"), "/share/qv5713-upgrade/images");
  // Bytes that are not UTF-8 pass through untouched.
  EXPECT_EQ(app::InstalledImageFolder("/opt/\xff\xfe/bin"), "/opt/\xff\xfe/share/qv5713-upgrade/images");
}

TEST(ExecutableFolderTest, IsTheFolderOfThisProgramAndNeverEmpty) {
  const std::string folder = app::ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, QFile::encodeName(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()))
                        .toStdString());
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ImageFolderOptionTest, AnEmptyFolderIsRefused) {
  for (const QStringList& arguments : {
           QStringList{"qv5713-upgrade", "--images", ""},
           QStringList{"qv5713-upgrade", "--check", "--images", ""},
           QStringList{"qv5713-upgrade", "--headless", "--images", ""},
       }) {
    EXPECT_THROW(app::ParseArguments(arguments), std::invalid_argument) << arguments.join(' ').toStdString();
  }
}

// The window says a bad folder in a box and ends as the console does, with exit code 2: the
// box alone would leave a script that started it believing all went well.
TEST(ImageFolderOptionTest, TheWindowShowsABadFolderAndEndsTheProgram) {
  FakeMessageBoxes boxes;
  EXPECT_FALSE(app::WindowOptions({"qv5713-upgrade", "--images", ""}, boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, "error");
  EXPECT_EQ(boxes.shown[0].text, "--images needs a folder.");

  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::optional<console::LaunchOptions> good = app::WindowOptions({"qv5713-upgrade", "--images", root.path()}, boxes);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->mode, console::LaunchMode::Window);
  EXPECT_EQ(boxes.shown.size(), 1u);
}

// A file or a missing path is found out at once, before any port is opened.
TEST(ImageFolderOptionTest, WhatIsNotAFolderIsRefused) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString file = root.filePath("Application.hex");
  std::ofstream(QFile::encodeName(file).toStdString()) << "S0\r\n";
  for (const QString& images : {file, root.filePath("missing")}) {
    for (const char* mode : {"--check", "--headless", "--identify"}) {
      const QStringList arguments{"qv5713-upgrade", mode, "--images", images};
      try {
        app::ParseArguments(arguments);
        ADD_FAILURE() << "accepted: " << arguments.join(' ').toStdString();
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "--images " + image::NativePath(images.toStdString()) + ": not a folder");
      }
    }
  }
  EXPECT_NO_THROW(app::ParseArguments({"qv5713-upgrade", "--check", "--images", root.path()}));
}

TEST(ImageFolderOptionTest, SaysWhetherTheFolderWasGivenOrSearched) {
  QTemporaryDir images;
  ASSERT_TRUE(images.isValid());
  const console::LaunchOptions given = app::ParseArguments({"qv5713-upgrade", "--check", "--images", images.path()});
  EXPECT_TRUE(given.imagesGiven);
  EXPECT_EQ(app::ImageFolderLine(given.imageFolder, !given.imagesGiven),
            "Image folder: " + image::NativePath(images.path().toStdString()) + " (given by --images)\n");

  const console::LaunchOptions searched = app::ParseArguments({"qv5713-upgrade", "--check"});
  EXPECT_FALSE(searched.imagesGiven);
  EXPECT_EQ(searched.imageFolder, app::DefaultImageFolder());
  const std::string folder = app::ExecutableFolder();
  std::string order = folder + ", " + app::InstalledImageFolder(folder);
  for (const std::string& machine : app::MachineImageFolders()) order += ", " + machine;
  EXPECT_EQ(app::ImageFolderLine("/x", true),
            "Image folder: " + image::NativePath("/x") + " (searched in order: " + order + ")\n");
}

}  // namespace
}  // namespace qv::test
