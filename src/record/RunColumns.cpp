/*
 * Builds the runs table's column list from small converters between RunRecord fields and QVariant
 * values. A null QVariant of the column's type stands for an empty text, a missing optional or an
 * absent image, so those fields are stored as NULL. Templates over member pointers make each
 * field's getter and setter as captureless lambdas, which convert to the plain function pointers
 * that RunColumn holds. RunColumns hands out the array in declaration order, which is also the
 * table's order, and CreateRunsStatement writes that order out behind id.
 */
#include "record/RunColumns.h"

#include <QStringList>

namespace qv::record {

namespace {

// An empty text binds as a typed null QString, so it is stored as NULL. TextOf reads NULL back as
// "", so an empty field and a NULL both come back as the same empty string.
QVariant Text(const std::string& text) {
  return text.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromStdString(text));
}
std::string TextOf(const QVariant& value) { return value.toString().toStdString(); }

// No value binds as a typed null int. IntegerOf tells it apart from 0: port 3 stores 3, and no
// port stores NULL, which reads back as nullopt.
QVariant Integer(std::optional<int> value) {
  return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}
std::optional<int> IntegerOf(const QVariant& value) {
  if (value.isNull()) return std::nullopt;
  return value.toInt();
}

// Goes through qlonglong so that 64-bit counts such as bytesSent are bound whole.
QVariant Long(std::int64_t value) { return QVariant::fromValue(static_cast<qlonglong>(value)); }

// The identification reply is kept byte for byte: a BLOB, whatever it holds. A record of
// the first layout holds it as text, which reads back as its UTF-8 bytes.
QVariant Bytes(const std::string& bytes) {
  // An empty reply is stored as NULL rather than as a zero-length BLOB.
  if (bytes.empty()) return QVariant(QMetaType(QMetaType::QByteArray));
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string BytesOf(const QVariant& value) {
  // A BLOB reads back as a QByteArray and is taken as is; a text value is turned back into its
  // UTF-8 bytes.
  const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                      : value.toString().toUtf8();
  return bytes.toStdString();
}

// Makes the run's image on first use, so that the setters of one image fill a single RecordedImage
// in place.
template <std::optional<RecordedImage> RunRecord::*image>
RecordedImage& ImageSlot(RunRecord& run) {
  if (!(run.*image)) run.*image = RecordedImage{};
  return *(run.*image);
}

// Set only when the path is there: a run whose image was never read has none.
template <std::optional<RecordedImage> RunRecord::*image>
RunColumn ImagePath(const char* name) {
  // The path column comes before its size and digest in kColumns, so when a row is read, the
  // path's setter makes the image that the other two then fill.
  return {name, "TEXT", 1, RunColumn::Kind::Text,
          [](const RunRecord& r) { return (r.*image) ? Text((r.*image)->path) : Text({}); },
          [](RunRecord& r, const QVariant& v) {
            if (!v.isNull()) ImageSlot<image>(r).path = TextOf(v);
          }};
}
template <std::optional<RecordedImage> RunRecord::*image>
RunColumn ImageSize(const char* name) {
  return {name, "INTEGER", 1, RunColumn::Kind::Integer,
          [](const RunRecord& r) {
            // An absent image stores NULL instead of a size of 0.
            return (r.*image) ? Long((r.*image)->size) : QVariant(QMetaType(QMetaType::LongLong));
          },
          [](RunRecord& r, const QVariant& v) {
            // This fills the size only when the path has already made the image. A NULL path
            // therefore drops the size and the digest, and a NULL size under a path reads as 0.
            if (r.*image) (r.*image)->size = v.toLongLong();
          }};
}
template <std::optional<RecordedImage> RunRecord::*image>
RunColumn ImageDigest(const char* name) {
  return {name, "TEXT", 1, RunColumn::Kind::Text,
          [](const RunRecord& r) { return (r.*image) ? Text((r.*image)->sha256) : Text({}); },
          [](RunRecord& r, const QVariant& v) {
            if (r.*image) (r.*image)->sha256 = TextOf(v);
          }};
}

template <std::string RunRecord::*field>
RunColumn TextColumn(const char* name, const char* declaration, int since) {
  return {name, declaration, since, RunColumn::Kind::Text,
          [](const RunRecord& r) { return Text(r.*field); },
          [](RunRecord& r, const QVariant& v) { r.*field = TextOf(v); }};
}

// Always a nullable INTEGER from layout 1, so a missing value can be stored as NULL.
template <std::optional<int> RunRecord::*field>
RunColumn OptionalIntColumn(const char* name) {
  return {name, "INTEGER", 1, RunColumn::Kind::Integer,
          [](const RunRecord& r) { return Integer(r.*field); },
          [](RunRecord& r, const QVariant& v) { r.*field = IntegerOf(v); }};
}

// The order here is the table's column order. The layout-2 columns come last, so adding them to an
// older table with ALTER TABLE appends them in the same order.
const RunColumn kColumns[] = {
    TextColumn<&RunRecord::startedUtc>("started_utc", "TEXT NOT NULL", 1),
    TextColumn<&RunRecord::endedUtc>("ended_utc", "TEXT", 1),
    TextColumn<&RunRecord::utilityVersion>("utility_version", "TEXT NOT NULL", 1),
    TextColumn<&RunRecord::host>("host", "TEXT", 1),
    TextColumn<&RunRecord::user>("user", "TEXT", 1),
    TextColumn<&RunRecord::frontEnd>("front_end", "TEXT NOT NULL", 1),
    TextColumn<&RunRecord::kind>("kind", "TEXT NOT NULL", 1),
    OptionalIntColumn<&RunRecord::port>("port"),
    TextColumn<&RunRecord::device>("device", "TEXT", 1),
    TextColumn<&RunRecord::usbSerialNumber>("usb_serial_number", "TEXT", 1),
    {"identification", "TEXT", 1, RunColumn::Kind::Bytes,
     [](const RunRecord& r) { return Bytes(r.identification); },
     [](RunRecord& r, const QVariant& v) { r.identification = BytesOf(v); }},
    {"in_loader", "INTEGER NOT NULL DEFAULT 0", 1, RunColumn::Kind::Integer,
     [](const RunRecord& r) { return QVariant(r.inLoader ? 1 : 0); },
     [](RunRecord& r, const QVariant& v) { r.inLoader = v.toInt() != 0; }},
    TextColumn<&RunRecord::softwareBefore>("software_before", "TEXT", 1),
    OptionalIntColumn<&RunRecord::chemistryBefore>("chemistry_before"),
    TextColumn<&RunRecord::softwareAfter>("software_after", "TEXT", 1),
    OptionalIntColumn<&RunRecord::chemistryAfter>("chemistry_after"),
    ImagePath<&RunRecord::applicationImage>("application_image"),
    ImageSize<&RunRecord::applicationImage>("application_size"),
    ImageDigest<&RunRecord::applicationImage>("application_sha256"),
    ImagePath<&RunRecord::dataImage>("data_image"),
    ImageSize<&RunRecord::dataImage>("data_size"),
    ImageDigest<&RunRecord::dataImage>("data_sha256"),
    TextColumn<&RunRecord::areasDue>("areas_due", "TEXT", 1),
    TextColumn<&RunRecord::areasDone>("areas_done", "TEXT", 1),
    TextColumn<&RunRecord::outcome>("outcome", "TEXT NOT NULL", 1),
    OptionalIntColumn<&RunRecord::exitCode>("exit_code"),
    {"bytes_sent", "INTEGER NOT NULL DEFAULT 0", 1, RunColumn::Kind::Integer,
     [](const RunRecord& r) { return Long(r.bytesSent); },
     [](RunRecord& r, const QVariant& v) { r.bytesSent = v.toLongLong(); }},
    {"records_sent", "INTEGER NOT NULL DEFAULT 0", 1, RunColumn::Kind::Integer,
     [](const RunRecord& r) { return Long(r.recordsSent); },
     [](RunRecord& r, const QVariant& v) { r.recordsSent = v.toLongLong(); }},
    {"duration_s", "REAL NOT NULL DEFAULT 0", 1, RunColumn::Kind::Real,
     [](const RunRecord& r) { return QVariant(r.durationS); },
     [](RunRecord& r, const QVariant& v) { r.durationS = v.toDouble(); }},
    TextColumn<&RunRecord::uuid>("run_uuid", "TEXT", 2),
    {"left_in_loader", "INTEGER", 2, RunColumn::Kind::Integer,
     [](const RunRecord& r) {
       // Three states: nothing stores NULL, true stores 1, and false stores 0.
       return r.leftInLoader ? QVariant(*r.leftInLoader ? 1 : 0) : QVariant(QMetaType(QMetaType::Int));
     },
     [](RunRecord& r, const QVariant& v) {
       // NULL reads back as nothing, and any nonzero value reads as true.
       r.leftInLoader = v.isNull() ? std::nullopt : std::optional<bool>(v.toInt() != 0);
     }},
};

}  // namespace

// The span refers to the static array, so it stays valid for the whole program.
std::span<const RunColumn> RunColumns() { return kColumns; }

QString CreateRunsStatement() {
  // id is not one of the RunColumns; it comes first here as the primary key.
  QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY")};
  for (const RunColumn& column : RunColumns()) {
    // Each entry is the column's name followed by its declaration, for example "started_utc TEXT
    // NOT NULL".
    columns << QString::fromLatin1(column.name) + QLatin1Char(' ') + QString::fromLatin1(column.declaration);
  }
  // Gives "CREATE TABLE runs (id INTEGER PRIMARY KEY, started_utc TEXT NOT NULL, ...)", in
  // kColumns order.
  return QStringLiteral("CREATE TABLE runs (%1)").arg(columns.join(QStringLiteral(", ")));
}

}  // namespace qv::record
