// The columns of the service record's runs table, in one table: each column's name (also
// its CSV header and JSON key), its SQL declaration, the layout that brought it, how
// --history writes it, and how it is read from and written to a RunRecord. The table's
// definition, the statements' bindings, the reading of rows and the CSV and JSON of
// --history all come from here, so a new field is one line.
#pragma once

#include <QVariant>

#include <span>

#include "record/RunRecord.h"

namespace qv::record {

// PRAGMA user_version of the layout this build writes. Layout 2 added run_uuid and
// left_in_loader; an older record is brought up to it in place.
inline constexpr int kLayoutVersion = 2;

struct RunColumn {
  // How a value is written out by --history: a text, bytes as received (JSON: a text with
  // every byte that is not printable UTF-8 escaped), a number.
  enum class Kind { Text, Bytes, Integer, Real };

  const char* name;
  const char* declaration;  // "TEXT NOT NULL", "INTEGER", ...
  int since;                // the layout that added it
  Kind kind;
  QVariant (*get)(const RunRecord&);
  void (*set)(RunRecord&, const QVariant&);
};

// Every column but id, in the table's order; a later layout's columns come last.
std::span<const RunColumn> RunColumns();

// "CREATE TABLE runs (id INTEGER PRIMARY KEY, ...)" with every column of this layout.
QString CreateRunsStatement();

}  // namespace qv::record
