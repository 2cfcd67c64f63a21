/*
 * Holds a write lock on an SQLite file through its own named connection, opened with BEGIN
 * IMMEDIATE; the destructor rolls back, closes and removes that connection.
 */
#include "RecordLock.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace qv::test {

RecordLock::RecordLock(const std::string& path)
    : connection_(QStringLiteral("record-lock-") + QString::fromStdString(path)) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db.setDatabaseName(QString::fromStdString(path));
  EXPECT_TRUE(db.open());
  EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
}

RecordLock::~RecordLock() {
  {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    db.close();
  }
  QSqlDatabase::removeDatabase(connection_);
}

}  // namespace qv::test
