// The service record: an SQLite database (through Qt SQL's SQLite driver) with one row per
// run of the utility. A row is written when a run starts, with the outcome "running", and
// completed when it ends, so a run cut off by power loss or kill -9 still leaves its trace.
// Several processes may write one record at once: it is kept in WAL mode and every
// statement waits up to its busy time-out for another writer's lock.
//
// Only two kinds of file are ever written: a record this object lays out itself (built
// beside the path and moved into place, so nobody ever finds it half made), and a record of
// this utility whose schema is exactly one of its layouts. Anything else (an empty file, an
// empty database, another program's database, a record with a trigger or a view, a damaged
// one) is refused and left byte for byte as it was. A record of an older layout is brought
// up to this one in place, every row kept; one of a newer layout is read, never written.
// Single-threaded: one object on the thread that opened it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "record/RunRecord.h"

class QSqlQuery;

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

  // Opens the record at path (for Write: lays out a new one where there is no file, but
  // makes no folder); each statement waits up to busyTimeout for another's lock. Empty when
  // that worked; otherwise why not, in words that follow the path ("is not a service record
  // of this utility", "is damaged (...)", "cannot be opened (...)"), and the object holds
  // no database. A record of a newer layout opens for Read only; for Write it is refused
  // with "is a service record of a newer version of this utility ...".
  std::string Open(const std::string& path, Access access,
                   std::chrono::milliseconds busyTimeout = kBusyTimeout);
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  // The layout of the open record (PRAGMA user_version).
  int Layout() const { return layout_; }

  // Adds run as a new row and returns its id, or nothing (why in LastError()).
  std::optional<std::int64_t> Begin(const RunRecord& run);
  // Writes run over the row run.id; false on failure (why in LastError()).
  bool Update(const RunRecord& run);
  // Writes run as the row of its uuid: added the first time, written over after that.
  // false on failure (why in LastError(); LastErrorBusy() when another writer's lock
  // outlasted the busy time-out).
  bool Write(const RunRecord& run);
  // The runs that match, newest first; nothing on failure (why in LastError()).
  std::optional<std::vector<RunRecord>> History(const HistoryFilter& filter);

  const std::string& LastError() const { return lastError_; }
  // The last failure (of Open too) was another writer's lock, held past the busy time-out.
  bool LastErrorBusy() const { return lastErrorBusy_; }

 private:
  // asItStands: opened immutable, for a reader who cannot share a WAL record's index.
  std::string Connect(const QString& connection, const std::string& path, Access access,
                      std::chrono::milliseconds busyTimeout, bool asItStands = false);
  // Lays out a new record at path unless a file is there by the time it is ready; empty
  // when there is a file at path now (ours or another's), else why not.
  std::string Create(const std::string& path, std::chrono::milliseconds busyTimeout);
  std::string Adopt(Access access);
  void Close();
  bool Fail(const QSqlQuery& query);

  QString connection_;
  std::string path_;
  bool open_ = false;
  int layout_ = 0;
  std::chrono::milliseconds busyTimeout_ = kBusyTimeout;
  std::string lastError_;
  bool lastErrorBusy_ = false;
  bool lastErrorReadOnly_ = false;
};

}  // namespace qv::record
