// Write-ahead logging for the service record: writers append while others read, and SQLite
// keeps the mode in the file once set.
#pragma once

#include <chrono>

class QSqlQuery;

namespace qv::record {

// Asks for WAL mode on the database of query, unless it is in it already; false on an error,
// which query then holds. (Where the file system cannot serve WAL, SQLite keeps the rollback
// journal: no error.) The switch takes the write lock from inside a read, and there SQLite
// does not wait for another connection's lock but fails at once with "database is locked";
// so a busy switch is tried again until patience has passed.
bool EnterWalMode(QSqlQuery& query, std::chrono::milliseconds patience);

}  // namespace qv::record
