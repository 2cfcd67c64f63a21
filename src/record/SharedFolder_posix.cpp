#include "record/SharedFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace qv::record {

namespace {

constexpr mode_t kSharedFolderMode = S_ISGID | 0775;
constexpr mode_t kGroupShared = S_ISGID | S_IWGRP;
constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;

// Adds read and write for the group to the regular file at path. Opened without following
// a link: a link another member of the group put in the folder must not lend them a file
// of whoever runs the utility next.
void AddGroupReadWrite(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat file {};
  if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
      (file.st_mode & kGroupReadWrite) != kGroupReadWrite) {
    // Only its owner (or root) may: for anyone else the file stays as it is.
    fchmod(fd, (file.st_mode & 07777) | kGroupReadWrite);
  }
  close(fd);
}

}  // namespace

bool MakeSharedFolder(const std::string& folder) {
  if (!QDir().mkpath(QFileInfo(QString::fromStdString(folder)).absolutePath())) return false;
  if (mkdir(folder.c_str(), 0755) != 0) {
    return errno == EEXIST && QFileInfo(QString::fromStdString(folder)).isDir();
  }
  // Shared only once it is the group's: a process that may not give it away keeps it.
  const group* serialGroup = getgrnam(QV_RECORD_GROUP);
  if (serialGroup && chown(folder.c_str(), static_cast<uid_t>(-1), serialGroup->gr_gid) == 0) {
    // Set after mkdir, which takes the umask off a mode.
    chmod(folder.c_str(), kSharedFolderMode);
  }
  return true;
}

void ShareRecordFiles(const std::string& path) {
  const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || (info.st_mode & kGroupShared) != kGroupShared) return;
  for (const char* suffix : {"", "-wal", "-shm"}) AddGroupReadWrite(path + suffix);
}

bool ReadOnlyForThisUser(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

}  // namespace qv::record
