#include "record/ServiceRecord.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <atomic>
#include <filesystem>

#include "record/SharedFolder.h"
#include "record/WalMode.h"

namespace qv::record {

namespace {

// PRAGMA application_id of a service record: "QV57". A database that carries another (or
// none, with tables in it) belongs to someone else.
constexpr std::int32_t kApplicationId = 0x51563537;
// PRAGMA user_version: the layout of the runs table.
constexpr int kLayoutVersion = 1;

constexpr const char* kCreateRuns =
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " started_utc TEXT NOT NULL,"
    " ended_utc TEXT,"
    " utility_version TEXT NOT NULL,"
    " host TEXT,"
    " user TEXT,"
    " front_end TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " port INTEGER,"
    " device TEXT,"
    " usb_serial_number TEXT,"
    " identification TEXT,"
    " in_loader INTEGER NOT NULL DEFAULT 0,"
    " software_before TEXT,"
    " chemistry_before INTEGER,"
    " software_after TEXT,"
    " chemistry_after INTEGER,"
    " application_image TEXT,"
    " application_size INTEGER,"
    " application_sha256 TEXT,"
    " data_image TEXT,"
    " data_size INTEGER,"
    " data_sha256 TEXT,"
    " areas_due TEXT,"
    " areas_done TEXT,"
    " outcome TEXT NOT NULL,"
    " exit_code INTEGER,"
    " bytes_sent INTEGER NOT NULL DEFAULT 0,"
    " records_sent INTEGER NOT NULL DEFAULT 0,"
    " duration_s REAL NOT NULL DEFAULT 0)";
constexpr const char* kCreateStartedIndex = "CREATE INDEX runs_started ON runs (started_utc)";

// Every column but id, in the order of the statements below.
constexpr const char* kColumns[] = {
    "started_utc",     "ended_utc",          "utility_version",   "host",
    "user",            "front_end",          "kind",              "port",
    "device",          "usb_serial_number",  "identification",    "in_loader",
    "software_before", "chemistry_before",   "software_after",    "chemistry_after",
    "application_image", "application_size", "application_sha256", "data_image",
    "data_size",       "data_sha256",        "areas_due",         "areas_done",
    "outcome",         "exit_code",          "bytes_sent",        "records_sent",
    "duration_s"};

QVariant Text(const std::string& text) {
  return text.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromStdString(text));
}
template <typename T>
QVariant Optional(const std::optional<T>& value) {
  return value ? QVariant::fromValue(*value) : QVariant(QMetaType(QMetaType::Int));
}

// Binds run's fields, in the order of kColumns; SQL is only ever built from kColumns.
void BindRun(QSqlQuery& query, const RunRecord& run) {
  const auto image = [](const std::optional<RecordedImage>& i, int field) -> QVariant {
    if (!i) return QVariant(QMetaType(QMetaType::QString));
    switch (field) {
      case 0: return QString::fromStdString(i->path);
      case 1: return QVariant::fromValue(static_cast<qlonglong>(i->size));
      default: return QString::fromStdString(i->sha256);
    }
  };
  const QVariant values[] = {
      Text(run.startedUtc), Text(run.endedUtc), Text(run.utilityVersion), Text(run.host),
      Text(run.user), Text(run.frontEnd), Text(run.kind), Optional(run.port),
      Text(run.device), Text(run.usbSerialNumber), Text(run.identification),
      QVariant(run.inLoader ? 1 : 0), Text(run.softwareBefore), Optional(run.chemistryBefore),
      Text(run.softwareAfter), Optional(run.chemistryAfter), image(run.applicationImage, 0),
      image(run.applicationImage, 1), image(run.applicationImage, 2), image(run.dataImage, 0),
      image(run.dataImage, 1), image(run.dataImage, 2), Text(run.areasDue), Text(run.areasDone),
      Text(run.outcome), Optional(run.exitCode),
      QVariant::fromValue(static_cast<qlonglong>(run.bytesSent)),
      QVariant::fromValue(static_cast<qlonglong>(run.recordsSent)), QVariant(run.durationS)};
  static_assert(std::size(values) == std::size(kColumns));
  for (const QVariant& value : values) query.addBindValue(value);
}

std::optional<int> OptionalInt(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  return value.toInt();
}

std::optional<RecordedImage> ImageAt(const QSqlQuery& query, int first) {
  if (query.value(first).isNull()) return std::nullopt;
  return RecordedImage{query.value(first).toString().toStdString(),
                       query.value(first + 1).toLongLong(),
                       query.value(first + 2).toString().toStdString()};
}

// The row query is on, selected as "id, " + kColumns.
RunRecord RunAt(const QSqlQuery& query) {
  int c = 0;
  const auto text = [&] { return query.value(c++).toString().toStdString(); };
  RunRecord run;
  run.id = query.value(c++).toLongLong();
  run.startedUtc = text();
  run.endedUtc = text();
  run.utilityVersion = text();
  run.host = text();
  run.user = text();
  run.frontEnd = text();
  run.kind = text();
  run.port = OptionalInt(query.value(c++));
  run.device = text();
  run.usbSerialNumber = text();
  run.identification = text();
  run.inLoader = query.value(c++).toInt() != 0;
  run.softwareBefore = text();
  run.chemistryBefore = OptionalInt(query.value(c++));
  run.softwareAfter = text();
  run.chemistryAfter = OptionalInt(query.value(c++));
  run.applicationImage = ImageAt(query, c);
  c += 3;
  run.dataImage = ImageAt(query, c);
  c += 3;
  run.areasDue = text();
  run.areasDone = text();
  run.outcome = text();
  run.exitCode = OptionalInt(query.value(c++));
  run.bytesSent = query.value(c++).toLongLong();
  run.recordsSent = query.value(c++).toLongLong();
  run.durationS = query.value(c++).toDouble();
  return run;
}

QString ColumnList() {
  QStringList names;
  for (const char* name : kColumns) names << QString::fromLatin1(name);
  return names.join(", ");
}

std::string ErrorText(const QSqlError& error) {
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  return text.toStdString();
}

}  // namespace

ServiceRecord::ServiceRecord() {
  static std::atomic<int> serial{0};
  connection_ = QStringLiteral("qv5713-service-record-%1").arg(serial++);
}

ServiceRecord::~ServiceRecord() { Close(); }

void ServiceRecord::Close() {
  if (!QSqlDatabase::contains(connection_)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
  open_ = false;
}

std::string ServiceRecord::Open(const std::string& path, Access access) {
  Close();
  path_ = path;
  std::error_code error;
  const std::filesystem::path file(path);
  const bool exists = std::filesystem::exists(file, error);
  if (exists && !std::filesystem::is_regular_file(file, error)) {
    return "is not a service record of this utility (not a regular file)";
  }
  if (!exists && access == Access::Read) return "does not exist";

  std::string why = Connect(path, access);
  // Before Adopt: the -wal and -shm SQLite makes there take the record's permissions.
  if (why.empty() && access == Access::Write) ShareRecordFiles(path);
  if (why.empty()) why = Adopt(access == Access::Write);
  if (!why.empty()) {
    Close();
    return why;
  }
  open_ = true;
  return {};
}

// Makes the connection and opens the file; empty when that worked.
std::string ServiceRecord::Connect(const std::string& path, Access access) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  if (!db.isValid()) return "cannot be opened (Qt's SQLite driver is not available)";
  db.setDatabaseName(QString::fromStdString(path));
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count());
  if (access == Access::Read) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
  db.setConnectOptions(options);
  if (!db.open()) return "cannot be opened (" + ErrorText(db.lastError()) + ")";
  return {};
}

// Checks, under the write lock when create, that the database is one of ours and sound,
// and lays out a new, empty one.
std::string ServiceRecord::Adopt(bool create) {
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  QSqlQuery query(db);
  const auto run = [&](const QString& sql) { return query.exec(sql); };
  const auto failure = [&](const char* what) {
    const std::string text = ErrorText(query.lastError());
    const bool damaged = query.lastError().nativeErrorCode() == QLatin1String("26") ||
                         query.lastError().nativeErrorCode() == QLatin1String("11");
    if (damaged) return "is not a service record of this utility, or is damaged (" + text + ")";
    return std::string(what) + " (" + text + ")";
  };
  // BEGIN IMMEDIATE takes the write lock at once: of several processes finding a new file,
  // one lays it out and the others then find it laid out.
  if (create && !run(QStringLiteral("BEGIN IMMEDIATE"))) return failure("cannot be written");
  const auto refuse = [&](std::string why) {
    if (create) run(QStringLiteral("ROLLBACK"));
    return why;
  };
  if (!run(QStringLiteral("PRAGMA application_id")) || !query.next()) {
    return refuse(failure("cannot be read"));
  }
  const std::int32_t applicationId = query.value(0).toInt();
  if (!run(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next()) {
    return refuse(failure("cannot be read"));
  }
  const int objects = query.value(0).toInt();
  if (applicationId == 0 && objects == 0) {
    if (!create) return "is empty";
    if (!run(QString::fromLatin1(kCreateRuns)) || !run(QString::fromLatin1(kCreateStartedIndex)) ||
        !run(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)) ||
        !run(QStringLiteral("PRAGMA user_version = %1").arg(kLayoutVersion))) {
      return refuse(failure("cannot be written"));
    }
  } else if (applicationId != kApplicationId) {
    return refuse("is not a service record of this utility");
  } else {
    if (!run(QStringLiteral("PRAGMA user_version")) || !query.next()) {
      return refuse(failure("cannot be read"));
    }
    if (query.value(0).toInt() != kLayoutVersion) {
      return refuse("is a service record of another version of this utility (layout " +
                    query.value(0).toString().toStdString() + ")");
    }
    if (!run(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
      return refuse(failure("cannot be read"));
    }
    const QString verdict = query.value(0).toString();
    if (verdict != QLatin1String("ok")) return refuse("is damaged (" + verdict.toStdString() + ")");
  }
  if (create && !run(QStringLiteral("COMMIT"))) return refuse(failure("cannot be written"));
  if (create && !EnterWalMode(query, kBusyTimeout)) return failure("cannot be written");
  return {};
}

std::optional<std::int64_t> ServiceRecord::Begin(const RunRecord& run) {
  if (!open_) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  QStringList marks;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) marks << QStringLiteral("?");
  query.prepare(QStringLiteral("INSERT INTO runs (%1) VALUES (%2)").arg(ColumnList(), marks.join(", ")));
  BindRun(query, run);
  if (!query.exec()) {
    lastError_ = ErrorText(query.lastError());
    return std::nullopt;
  }
  return query.lastInsertId().toLongLong();
}

bool ServiceRecord::Update(const RunRecord& run) {
  if (!open_) return false;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  QStringList sets;
  for (const char* name : kColumns) sets << QString::fromLatin1(name) + QStringLiteral(" = ?");
  query.prepare(QStringLiteral("UPDATE runs SET %1 WHERE id = ?").arg(sets.join(", ")));
  BindRun(query, run);
  query.addBindValue(QVariant::fromValue(static_cast<qlonglong>(run.id)));
  if (!query.exec()) {
    lastError_ = ErrorText(query.lastError());
    return false;
  }
  if (query.numRowsAffected() != 1) {
    lastError_ = "its row " + std::to_string(run.id) + " is gone";
    return false;
  }
  return true;
}

std::optional<std::vector<RunRecord>> ServiceRecord::History(const HistoryFilter& filter) {
  if (!open_) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT id, %1 FROM runs"
                               " WHERE (? IS NULL OR started_utc >= ?)"
                               " AND (? IS NULL OR port = ?)"
                               " ORDER BY started_utc DESC, id DESC")
                    .arg(ColumnList()));
  for (int twice = 0; twice < 2; ++twice) query.addBindValue(Text(filter.sinceUtc));
  for (int twice = 0; twice < 2; ++twice) query.addBindValue(Optional(filter.port));
  if (!query.exec()) {
    lastError_ = ErrorText(query.lastError());
    return std::nullopt;
  }
  std::vector<RunRecord> runs;
  while (query.next()) runs.push_back(RunAt(query));
  return runs;
}

}  // namespace qv::record
