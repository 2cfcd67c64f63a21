/*
 * Matches a file to a guarded entry by device and inode number from stat, so a hard link or
 * another spelling of the same path matches; stat follows symlinks, so a symlink matches its
 * target.
 */
#include <sys/stat.h>

#include "console/GuardedFile.h"

namespace qv::console {

namespace {

const GuardedFile* GuardedFileWith(const struct stat& st, const std::vector<GuardedFile>& guarded) {
  for (const GuardedFile& file : guarded) {
    struct stat other {};
    // An entry with no path, or one that cannot be stat'd, matches nothing.
    if (file.path.empty() || ::stat(file.path.c_str(), &other) != 0) continue;
    if (st.st_dev == other.st_dev && st.st_ino == other.st_ino) return &file;
  }
  return nullptr;
}

}  // namespace

const GuardedFile* GuardedFileAt(const std::string& path, const std::vector<GuardedFile>& guarded) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
  return GuardedFileWith(st, guarded);
}

const GuardedFile* GuardedFileOpenOn(std::intptr_t handle, const std::vector<GuardedFile>& guarded) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle), &st) != 0) return nullptr;
  return GuardedFileWith(st, guarded);
}

}  // namespace qv::console
