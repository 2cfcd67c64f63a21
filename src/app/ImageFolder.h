// Where "Application.hex" and "Programs.hex" are read from when --images names no folder:
// the executable's own folder first, then the data folder of this copy
// (<prefix>/share/qv5713-upgrade/images on Linux, the "images" folder beside the executable
// on Windows, as the zip has it), then on Windows the machine's shared folder
// %ProgramData%\QV5713 Upgrade\images, which the installer makes: a technician may not
// write into Program Files. Folders are the system's own bytes on POSIX and UTF-8 on
// Windows; every folder these calls return or show has the system's separators.
#pragma once

#include <string>
#include <vector>

namespace qv::app {

// The folder of the running executable as the system names it, never empty: the bytes of
// the path on POSIX (whatever the locale), the wide path as UTF-8 on Windows. Throws
// std::runtime_error when the system does not say.
std::string ExecutableFolder();

// The data folder of an installation whose executable lies in executableFolder: the
// install layout's path from the executable's folder to the images, applied to it.
std::string InstalledImageFolder(const std::string& executableFolder);

// The machine's shared image folders, searched after those of the copy that runs: none on
// POSIX (an installed copy's data folder is its own); on Windows
// %ProgramData%\QV5713 Upgrade\images (none when the system names no such folder).
std::vector<std::string> MachineImageFolders();

// The folders searched, in order: the executable's folder, the data folder of this copy,
// then MachineImageFolders().
std::vector<std::string> ImageSearchOrder(const std::string& executableFolder);

// The first of folders that holds "Application.hex" or "Programs.hex". When none does, the
// first of the others (the data folders after the executable's own) that exists, where the
// images belong: the data folder of this copy when it has one (an unpacked zip's "images",
// an installed copy's share folder, never the program folder of a system installation such
// as /usr/bin), else the machine's; the first folder when none exists. Its messages then
// name the files where they belong.
std::string ChooseImageFolder(const std::vector<std::string>& folders);

// When folder holds neither image: where they belong and how to read them from elsewhere,
// as one line. Empty when either is there.
std::string MissingImagesHint(const std::string& folder);

// ChooseImageFolder(ImageSearchOrder(ExecutableFolder())).
std::string DefaultImageFolder();

// For --help: the search order with this executable's folders, one per line.
std::string ImageSearchHelp();

// For --check: one line naming the folder used and how it was found.
std::string ImageFolderLine(const std::string& folder, bool searched);

// Whether anything of that name exists (a file, a folder, a link to something).
bool PathExists(const std::string& path);
// Whether path names a folder (or a link to one).
bool IsFolder(const std::string& path);

}  // namespace qv::app
