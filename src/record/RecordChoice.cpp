#include "record/RecordChoice.h"

#include <QFileInfo>

#include <utility>

#include "image/NativePath.h"
#include "record/RecordLocation.h"
#include "record/SharedFolder.h"

namespace qv::record {

namespace {

// Why this user may not write the record at path, judged by its files; empty when nothing
// stands in the way. SQLite opens a record it may not write read-only and says nothing
// until the first row, and in WAL mode it would leave -wal and -shm files of this user's
// behind for the others.
std::string ReadOnlyFiles(const std::string& path) {
  const std::pair<const char*, const char*> files[] = {
      {"", "it is"}, {"-wal", "its -wal file is"}, {"-shm", "its -shm file is"}};
  for (const auto& [suffix, what] : files) {
    if (ReadOnlyForThisUser(path + suffix)) {
      return std::string("cannot be written (") + what + " read-only for this user)";
    }
  }
  return {};
}

// Empty when the record at path is open in record, else why not.
// busy: the failure was another writer's lock.
std::string OpenForWriting(ServiceRecord& record, const std::string& path, bool makeFolder,
                           bool machineFolder, std::chrono::milliseconds busyTimeout, bool& busy) {
  busy = false;
  if (makeFolder) {
    if (std::string why = PrepareRecordFolder(path, machineFolder); !why.empty()) return why;
  }
  if (std::string why = ReadOnlyFiles(path); !why.empty()) return why;
  std::string why = record.Open(path, ServiceRecord::Access::Write, busyTimeout);
  busy = !why.empty() && record.LastErrorBusy();
  return why;
}

bool SameFile(const std::string& a, const std::string& b) {
  return QFileInfo(QString::fromStdString(a)).absoluteFilePath() ==
         QFileInfo(QString::fromStdString(b)).absoluteFilePath();
}

}  // namespace

std::string RecordChoice::Note() const {
  if (path.empty() || refused.empty()) return {};
  return "the service record " + image::NativePath(refused) + " " + refusedWhy +
         "; this run is recorded in " + image::NativePath(path);
}

std::string RecordChoice::Refusal() const {
  if (!path.empty() || refused.empty()) return {};
  const std::string record = "the service record " + image::NativePath(refused) + " " + refusedWhy;
  if (userRefused.empty()) return record + "; it is left as it is";
  return record + ", and the user's record " + image::NativePath(userRefused) + " " + userRefusedWhy +
         "; both are left as they are";
}

RecordChoice OpenRunRecord(ServiceRecord& record, const std::string& path, bool isDefault,
                           bool machineFolder, std::chrono::milliseconds busyTimeout) {
  RecordChoice choice;
  if (path.empty()) return choice;
  bool busy = false;
  std::string why = OpenForWriting(record, path, machineFolder, machineFolder, busyTimeout, busy);
  if (why.empty()) {
    choice.path = path;
    return choice;
  }
  choice.refused = path;
  choice.refusedWhy = why;
  // A lock is no reason to take the user's record: it passes.
  choice.busy = busy;
  if (busy) return choice;
  const std::string user = UserRecordPath();
  if (!isDefault || user.empty() || SameFile(user, path)) return choice;
  why = OpenForWriting(record, user, true, false, busyTimeout, busy);
  if (why.empty()) {
    choice.path = user;
  } else {
    choice.userRefused = user;
    choice.userRefusedWhy = why;
  }
  return choice;
}

}  // namespace qv::record
