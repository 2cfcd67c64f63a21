// The service record: an SQLite database (through Qt SQL's SQLite driver) with one row per
// run of the utility. A row is written when a run starts, with the outcome "running", and
// completed when it ends, so a run cut off by power loss or kill -9 still leaves its trace.
// Several processes may write one record at once: it is kept in WAL mode and every
// statement waits up to kBusyTimeout for another writer's lock.
//
// A file that is not a database of this utility, or a damaged one, is never written: Open
// refuses it and says why, and the caller goes on without a record. Single-threaded: one
// object on the thread that opened it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "record/RunRecord.h"

namespace qv::record {

// How long a statement waits for another process's lock before it gives up.
inline constexpr std::chrono::milliseconds kBusyTimeout{15000};

// Which runs History returns: started at or after since (UTC, ISO 8601), on port.
struct HistoryFilter {
  std::string sinceUtc;
  std::optional<int> port;
};

class ServiceRecord {
 public:
  enum class Access { Write, Read };

  ServiceRecord();
  ~ServiceRecord();
  ServiceRecord(const ServiceRecord&) = delete;
  ServiceRecord& operator=(const ServiceRecord&) = delete;

  // Opens the record at path (for Write: creates it where missing, but no folder). Empty
  // when that worked; otherwise why not, in words that follow the path ("is not a service
  // record of this utility", "is damaged (...)", "cannot be opened (...)"), and the object
  // holds no database.
  std::string Open(const std::string& path, Access access);
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }

  // Adds run as a new row and returns its id, or nothing (why in LastError()).
  std::optional<std::int64_t> Begin(const RunRecord& run);
  // Writes run over the row run.id; false on failure (why in LastError()).
  bool Update(const RunRecord& run);
  // The runs that match, newest first; nothing on failure (why in LastError()).
  std::optional<std::vector<RunRecord>> History(const HistoryFilter& filter);

  const std::string& LastError() const { return lastError_; }

 private:
  std::string Connect(const std::string& path, Access access);
  std::string Adopt(bool create);
  void Close();

  QString connection_;
  std::string path_;
  bool open_ = false;
  std::string lastError_;
};

}  // namespace qv::record
