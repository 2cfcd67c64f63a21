/*
 * Works out which folder the two image files are read from and how that choice is described to the
 * user. InstalledImageFolder walks the build-time relative path one component at a time from the
 * executable's folder, using ParentOf for "..". ImageSearchOrder puts the executable's folder
 * first, then that data folder, then any machine folders not already listed. ChooseImageFolder
 * takes the first folder holding either image; failing that, the first existing folder after the
 * executable's; failing that, the first. The help text and the --check line rebuild the same order
 * from ExecutableFolder and show each folder through NativePath.
 */
#include "app/ImageFolder.h"

#include <algorithm>

#include "image/ImageFile.h"
#include "image/NativePath.h"
#include "image/ImageTransfer.h"
#include "upgrade/Advice.h"

namespace qv::app {

namespace {

using image::ImageFile;

// The last component of folder taken off; a root ("/", "C:\\") stays as it is.
std::string ParentOf(const std::string& folder) {
  // Trailing separators are dropped, but end stops at 1 so a lone leading separator stays: "/a/b/"
  // is read as "/a/b".
  std::size_t end = folder.size();
  while (end > 1 && ImageFile::IsPathSeparator(folder[end - 1])) --end;
  std::size_t separator = end;
  while (separator > 0 && !ImageFile::IsPathSeparator(folder[separator - 1])) --separator;
  // A name with no separator at all, such as "a", has no parent to take and comes back unchanged.
  if (separator == 0) return folder;
  std::size_t parentEnd = separator - 1;
  while (parentEnd > 0 && ImageFile::IsPathSeparator(folder[parentEnd - 1])) --parentEnd;
  // Nothing before the separator, or a drive colon before it, means the parent is a root, which
  // keeps its separator: "/a" gives "/" and "/a/b/" gives "/a".
  const bool root = parentEnd == 0 || folder[parentEnd - 1] == ':';
  return folder.substr(0, root ? parentEnd + 1 : parentEnd);
}

}  // namespace

std::string InstalledImageFolder(const std::string& executableFolder) {
  // QV_IMAGES_FROM_BINDIR comes from the install layout, with '/' between components.
  const std::string relative = QV_IMAGES_FROM_BINDIR;
  std::string folder = executableFolder;
  std::size_t start = 0;
  // The <= lets the text after the last '/' be read as a component too; an empty relative path
  // yields one empty component, which is skipped.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string component = relative.substr(start, end - start);
    if (component == "..") {
      folder = ParentOf(folder);
    } else if (!component.empty() && component != ".") {
      // A separator is added only when the folder does not already end in one, so a root such as
      // "/" gives "/x", not "//x".
      if (!folder.empty() && !ImageFile::IsPathSeparator(folder.back())) {
        folder += ImageFile::PathSeparator();
      }
      folder += component;
    }
    // After the last component, end equals the size, so start goes one past it and the loop ends.
    start = end + 1;
  }
  return folder;
}

std::vector<std::string> ImageSearchOrder(const std::string& executableFolder) {
  std::vector<std::string> folders{executableFolder, InstalledImageFolder(executableFolder)};
  // Only machine folders are checked for duplicates; the first two entries stay even if they are
  // equal.
  for (const std::string& folder : MachineImageFolders()) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

namespace {

bool HoldsAnImage(const std::string& folder) {
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    if (PathExists(image::ImagePath(folder, kind))) return true;
  }
  return false;
}

}  // namespace

std::string ChooseImageFolder(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (HoldsAnImage(folder)) return folder;
  }
  // Starting at 1 skips the executable's own folder, so the images are never placed among the
  // program's files when a data folder exists.
  for (std::size_t i = 1; i < folders.size(); ++i) {
    if (IsFolder(folders[i])) return folders[i];
  }
  // Expects a non-empty list; ImageSearchOrder always gives at least two entries.
  return folders.front();
}

std::string MissingImagesHint(const std::string& folder) {
  if (HoldsAnImage(folder)) return {};
  return ImagesBelongLine(folder);
}

std::string DefaultImageFolder() { return ChooseImageFolder(ImageSearchOrder(ExecutableFolder())); }

std::string ImageSearchHelp() {
  const std::vector<std::string> folders = ImageSearchOrder(ExecutableFolder());
  std::string text =
      "Without --images, the images are read from the first of these folders that holds\n"
      "Application.hex or Programs.hex (when none does, they belong in the first of the\n"
      "folders after 1 that exists; --check names the folder):\n";
  int number = 0;
  for (const std::string& folder : folders) {
    // Numbers start at 1, which matches the "after 1" in the text above.
    text += "  " + std::to_string(++number) + ". " + image::NativePath(folder) + '\n';
  }
  return text;
}

std::string ImageFolderLine(const std::string& folder, bool searched) {
  const std::string shown = image::NativePath(folder);
  if (!searched) return "Image folder: " + shown + " (given by --images)\n";
  std::string order;
  // Recomputing the order calls ExecutableFolder, which throws std::runtime_error when the system
  // does not name the folder.
  for (const std::string& candidate : ImageSearchOrder(ExecutableFolder())) {
    order += (order.empty() ? "" : ", ") + image::NativePath(candidate);
  }
  return "Image folder: " + shown + " (searched in order: " + order + ")\n";
}

}  // namespace qv::app
