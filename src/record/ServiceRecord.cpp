#include "record/ServiceRecord.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <utility>

#include "record/MoveIntoPlace.h"
#include "record/RunColumns.h"
#include "record/SharedFolder.h"
#include "record/WalMode.h"

namespace qv::record {

namespace {

// PRAGMA application_id of a service record: "QV57". A database that carries another (or
// none) belongs to someone else.
constexpr std::int32_t kApplicationId = 0x51563537;

// SQLite's result codes: a lock another connection holds, a damaged file, not a database.
constexpr QLatin1StringView kBusy{"5"};
constexpr QLatin1StringView kCorrupt{"11"};
constexpr QLatin1StringView kNotADatabase{"26"};

constexpr const char* kStartedIndex = "runs_started";
constexpr const char* kUuidIndex = "runs_uuid";

// The indexes a record of layout has beside its table.
std::set<QString> IndexesOf(int layout) {
  std::set<QString> indexes{QString::fromLatin1(kStartedIndex)};
  if (layout >= 2) indexes.insert(QString::fromLatin1(kUuidIndex));
  return indexes;
}

// The statements that bring a record of layout - 1 up to layout, after its new columns have
// been added: every row of an older record gets a name of its own.
QStringList StepsTo(int layout) {
  if (layout != 2) return {};
  return {QStringLiteral(
              "UPDATE runs SET run_uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2)))"
              " || '-4' || substr(lower(hex(randomblob(2))), 2) || '-'"
              " || substr('89ab', 1 + (abs(random()) % 4), 1) || substr(lower(hex(randomblob(2))), 2)"
              " || '-' || lower(hex(randomblob(6))) WHERE run_uuid IS NULL"),
          QStringLiteral("CREATE UNIQUE INDEX %1 ON runs (run_uuid)").arg(QLatin1String(kUuidIndex))};
}

// The columns a record of layout has, id first.
QStringList ColumnsOf(int layout) {
  QStringList names{QStringLiteral("id")};
  for (const RunColumn& column : RunColumns()) {
    if (column.since <= layout) names << QString::fromLatin1(column.name);
  }
  return names;
}

std::string ErrorText(const QSqlError& error) {
  const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
  return text.toStdString();
}

bool IsUtf8(const std::string& text) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !decoder.hasError();
}

// Whether the database of query holds exactly the schema of layout (one newer than this
// build's: at least this build's columns, for reading): a table, an index, a trigger or a
// view that is not one of ours means the file is not ours to write, and a trigger would run
// on our inserts. Nothing when the schema cannot be read.
std::optional<bool> SchemaIsOurs(QSqlQuery& query, int layout) {
  if (!query.exec(QStringLiteral("SELECT type, name FROM sqlite_master"))) return std::nullopt;
  std::set<QString> indexes;
  bool foreign = false;
  bool hasRuns = false;
  while (query.next()) {
    const QString type = query.value(0).toString();
    const QString name = query.value(1).toString();
    if (type == QLatin1String("table") && name == QLatin1String("runs")) {
      hasRuns = true;
    } else if (type == QLatin1String("index")) {
      indexes.insert(name);
    } else {
      foreign = true;
    }
  }
  QStringList columns;
  if (!query.exec(QStringLiteral("PRAGMA table_info(runs)"))) return std::nullopt;
  while (query.next()) columns << query.value(1).toString();
  const QStringList expected = ColumnsOf(std::min(layout, kLayoutVersion));
  if (!hasRuns || foreign || layout < 1) return false;
  if (layout > kLayoutVersion) return columns.mid(0, expected.size()) == expected;
  return columns == expected && indexes == IndexesOf(layout);
}

// Brings the record of query from layout up to this build's, inside the caller's
// transaction: each later layout's columns added, then its steps.
bool BringUp(QSqlQuery& query, int layout) {
  for (int next = layout + 1; next <= kLayoutVersion; ++next) {
    for (const RunColumn& column : RunColumns()) {
      if (column.since != next) continue;
      if (!query.exec(QStringLiteral("ALTER TABLE runs ADD COLUMN %1 %2")
                          .arg(QLatin1String(column.name), QLatin1String(column.declaration)))) {
        return false;
      }
    }
    for (const QString& step : StepsTo(next)) {
      if (!query.exec(step)) return false;
    }
  }
  return query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kLayoutVersion));
}

QString NewConnectionName() {
  static std::atomic<int> serial{0};
  return QStringLiteral("qv5713-service-record-%1").arg(serial++);
}

}  // namespace

ServiceRecord::ServiceRecord() : connection_(NewConnectionName()) {}

ServiceRecord::~ServiceRecord() { Close(); }

void ServiceRecord::Close() {
  open_ = false;
  if (!QSqlDatabase::contains(connection_)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

bool ServiceRecord::Fail(const QSqlQuery& query) {
  lastError_ = ErrorText(query.lastError());
  lastErrorBusy_ = query.lastError().nativeErrorCode() == kBusy;
  return false;
}

std::string ServiceRecord::Open(const std::string& path, Access access,
                                std::chrono::milliseconds busyTimeout) {
  Close();
  path_ = path;
  layout_ = 0;
  busyTimeout_ = busyTimeout;
  lastErrorBusy_ = false;
  lastErrorReadOnly_ = false;
  // SQLite takes the name as UTF-8: other bytes would name another file.
  if (!IsUtf8(path)) return "cannot be used: its name is not valid UTF-8";
  std::error_code error;
  const std::filesystem::path file(path);
  bool exists = std::filesystem::exists(file, error);
  if (exists && !std::filesystem::is_regular_file(file, error)) {
    return "is not a service record of this utility (not a regular file)";
  }
  if (!exists && access == Access::Read) return "does not exist";
  if (!exists) {
    if (std::string why = Create(path, busyTimeout); !why.empty()) return why;
  }
  std::string why = Connect(connection_, path, access, busyTimeout);
  // Before Adopt: the -wal and -shm SQLite makes there take the record's permissions.
  if (why.empty() && access == Access::Write) ShareRecordFiles(path);
  if (why.empty()) why = Adopt(access);
  // A reader who may not write beside the record cannot make the file that readers of a
  // WAL database share while no writer has it open; then the record holds every row in its
  // own file, and it is read as it stands.
  if (!why.empty() && access == Access::Read && lastErrorReadOnly_) {
    Close();
    why = Connect(connection_, path, access, busyTimeout, true);
    if (why.empty()) why = Adopt(access);
  }
  if (!why.empty()) {
    Close();
    return why;
  }
  open_ = true;
  return {};
}

std::string ServiceRecord::Connect(const QString& connection, const std::string& path,
                                   Access access, std::chrono::milliseconds busyTimeout,
                                   bool asItStands) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
  if (!db.isValid()) return "cannot be opened (Qt's SQLite driver is not available)";
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout.count());
  if (asItStands) {
    db.setDatabaseName(QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?immutable=1"));
    options += QStringLiteral(";QSQLITE_OPEN_URI");
  } else {
    db.setDatabaseName(QString::fromStdString(path));
  }
  if (access == Access::Read) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
  db.setConnectOptions(options);
  if (!db.open()) return "cannot be opened (" + ErrorText(db.lastError()) + ")";
  return {};
}

// Built under a name of its own beside path and moved into place only when whole: a file
// at path is then always a record laid out to the end, or somebody else's.
std::string ServiceRecord::Create(const std::string& path, std::chrono::milliseconds busyTimeout) {
  const std::string building =
      path + ".new-" + QString::number(QRandomGenerator::global()->generate64(), 16).toStdString();
  const QString connection = NewConnectionName();
  std::string why = Connect(connection, building, Access::Write, busyTimeout);
  if (why.empty()) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    const auto run = [&](const QString& sql) {
      if (why.empty() && !query.exec(sql)) why = "cannot be written (" + ErrorText(query.lastError()) + ")";
    };
    run(CreateRunsStatement());
    run(QStringLiteral("CREATE INDEX %1 ON runs (started_utc)").arg(QLatin1String(kStartedIndex)));
    for (int layout = 2; layout <= kLayoutVersion; ++layout) {
      for (const QString& step : StepsTo(layout)) run(step);
    }
    run(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
    run(QStringLiteral("PRAGMA user_version = %1").arg(kLayoutVersion));
  }
  {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connection);
  const QString from = QString::fromStdString(building);
  const QString to = QString::fromStdString(path);
  // Never over a file: another writer may have put its new record there meanwhile. (QFile's
  // rename falls back to copying over the target, and to removing it, when the move fails.)
  if (why.empty() && !MoveIntoPlace(building, path) && !QFile::exists(to)) {
    why = "cannot be written (it cannot be put in place)";
  }
  QFile::remove(from);
  QFile::remove(from + QStringLiteral("-journal"));
  return why;
}

// Checks, under the write lock for Write, that the database is one of ours and sound, and
// brings an older layout up to this one.
std::string ServiceRecord::Adopt(Access access) {
  const bool write = access == Access::Write;
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  QSqlQuery query(db);
  const auto run = [&](const QString& sql) { return query.exec(sql); };
  const auto failure = [&](const char* what) {
    const std::string text = ErrorText(query.lastError());
    const QString code = query.lastError().nativeErrorCode();
    lastErrorBusy_ = code == kBusy;
    // SQLITE_READONLY and its extended codes.
    lastErrorReadOnly_ = (code.toInt() & 0xFF) == 8;
    if (code == kNotADatabase || code == kCorrupt) {
      return "is not a service record of this utility, or is damaged (" + text + ")";
    }
    return std::string(what) + " (" + text + ")";
  };
  if (write && !run(QStringLiteral("BEGIN IMMEDIATE"))) return failure("cannot be written");
  const auto refuse = [&](std::string why) {
    if (write) run(QStringLiteral("ROLLBACK"));
    return why;
  };
  if (!run(QStringLiteral("PRAGMA application_id")) || !query.next()) return refuse(failure("cannot be read"));
  if (query.value(0).toInt() != kApplicationId) return refuse("is not a service record of this utility");
  if (!run(QStringLiteral("PRAGMA user_version")) || !query.next()) return refuse(failure("cannot be read"));
  const int layout = query.value(0).toInt();

  const std::optional<bool> ours = SchemaIsOurs(query, layout);
  if (!ours) return refuse(failure("cannot be read"));
  if (!*ours) return refuse("is not a service record of this utility (its tables are not this utility's)");
  if (layout > kLayoutVersion && write) {
    return refuse("is a service record of a newer version of this utility (layout " +
                  std::to_string(layout) + "); it is read, not written");
  }

  if (!run(QStringLiteral("PRAGMA quick_check")) || !query.next()) return refuse(failure("cannot be read"));
  const QString verdict = query.value(0).toString();
  if (verdict != QLatin1String("ok")) return refuse("is damaged (" + verdict.toStdString() + ")");

  layout_ = layout;
  if (write && layout < kLayoutVersion) {
    if (!BringUp(query, layout)) return refuse(failure("cannot be brought up to this version"));
    layout_ = kLayoutVersion;
  }
  if (write && !run(QStringLiteral("COMMIT"))) return refuse(failure("cannot be written"));
  if (write && !EnterWalMode(query, busyTimeout_)) return failure("cannot be written");
  return {};
}

namespace {

// The columns the statements name: every column of this layout, in the table's order.
QString ColumnList(int layout) {
  QStringList names;
  for (const RunColumn& column : RunColumns()) {
    if (column.since <= layout) names << QString::fromLatin1(column.name);
  }
  return names.join(QStringLiteral(", "));
}

void BindRun(QSqlQuery& query, const RunRecord& run) {
  for (const RunColumn& column : RunColumns()) query.addBindValue(column.get(run));
}

QString Marks() {
  QStringList marks;
  for (std::size_t i = 0; i < RunColumns().size(); ++i) marks << QStringLiteral("?");
  return marks.join(QStringLiteral(", "));
}

}  // namespace

std::optional<std::int64_t> ServiceRecord::Begin(const RunRecord& run) {
  if (!open_) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  query.prepare(QStringLiteral("INSERT INTO runs (%1) VALUES (%2)").arg(ColumnList(kLayoutVersion), Marks()));
  BindRun(query, run);
  if (!query.exec()) {
    Fail(query);
    return std::nullopt;
  }
  return query.lastInsertId().toLongLong();
}

bool ServiceRecord::Update(const RunRecord& run) {
  if (!open_) return false;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  QStringList sets;
  for (const RunColumn& column : RunColumns()) sets << QString::fromLatin1(column.name) + QStringLiteral(" = ?");
  query.prepare(QStringLiteral("UPDATE runs SET %1 WHERE id = ?").arg(sets.join(QStringLiteral(", "))));
  BindRun(query, run);
  query.addBindValue(QVariant::fromValue(static_cast<qlonglong>(run.id)));
  if (!query.exec()) return Fail(query);
  if (query.numRowsAffected() != 1) {
    lastError_ = "its row " + std::to_string(run.id) + " is gone";
    lastErrorBusy_ = false;
    return false;
  }
  return true;
}

bool ServiceRecord::Write(const RunRecord& run) {
  if (!open_) return false;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  QStringList sets;
  for (const RunColumn& column : RunColumns()) {
    sets << QStringLiteral("%1 = excluded.%1").arg(QLatin1String(column.name));
  }
  query.prepare(QStringLiteral("INSERT INTO runs (%1) VALUES (%2) ON CONFLICT (run_uuid) DO UPDATE SET %3")
                    .arg(ColumnList(kLayoutVersion), Marks(), sets.join(QStringLiteral(", "))));
  BindRun(query, run);
  return query.exec() || Fail(query);
}

std::optional<std::vector<RunRecord>> ServiceRecord::History(const HistoryFilter& filter) {
  if (!open_) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(connection_, false));
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT id, %1 FROM runs"
                               " WHERE (? IS NULL OR started_utc >= ?)"
                               " AND (? IS NULL OR port = ?)"
                               " ORDER BY started_utc DESC, id DESC")
                    .arg(ColumnList(std::min(layout_, kLayoutVersion))));
  const QVariant since = filter.sinceUtc.empty() ? QVariant(QMetaType(QMetaType::QString))
                                                 : QVariant(QString::fromStdString(filter.sinceUtc));
  const QVariant port = filter.port ? QVariant(*filter.port) : QVariant(QMetaType(QMetaType::Int));
  for (int twice = 0; twice < 2; ++twice) query.addBindValue(since);
  for (int twice = 0; twice < 2; ++twice) query.addBindValue(port);
  if (!query.exec()) {
    Fail(query);
    return std::nullopt;
  }
  std::vector<RunRecord> runs;
  while (query.next()) {
    RunRecord run;
    run.id = query.value(0).toLongLong();
    int at = 1;
    for (const RunColumn& column : RunColumns()) {
      if (column.since <= layout_) column.set(run, query.value(at++));
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace qv::record
