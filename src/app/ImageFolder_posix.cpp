#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/ImageFolder.h"

namespace qv::app {

std::string ExecutableFolder() {
  // The kernel's link holds the path as bytes; Qt's applicationDirPath() would decode it
  // through the locale, and a name that is not valid UTF-8 would not come back.
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable.is_absolute() && executable.has_parent_path()) {
    return executable.parent_path().native();
  }
  // Systems without /proc.
  const QByteArray folder = QFile::encodeName(QCoreApplication::applicationDirPath());
  if (folder.isEmpty()) throw std::runtime_error("Cannot find the folder of the executable");
  return folder.toStdString();
}

std::vector<std::string> MachineImageFolders() { return {}; }

bool PathExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace qv::app
