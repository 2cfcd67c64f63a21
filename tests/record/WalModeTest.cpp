// The switch to WAL while another connection holds the write lock: SQLite fails it at once,
// so it waits itself, up to its patience.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "ScratchFolder.h"
#include "record/WalMode.h"

namespace qv::record {
namespace {

using namespace std::chrono_literals;

// A connection of its own to path, closed and removed with the object; on the thread that
// made it.
class Connection {
 public:
  Connection(const QString& name, const std::string& path) : name_(name) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(QString::fromStdString(path));
    db.open();
  }
  ~Connection() {
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
  }
  QSqlDatabase Database() const { return QSqlDatabase::database(name_, false); }
  bool Exec(const char* sql) const { return QSqlQuery(Database()).exec(QString::fromLatin1(sql)); }

 private:
  QString name_;
};

std::string JournalMode(const QSqlDatabase& db) {
  QSqlQuery query(db);
  if (!query.exec(QStringLiteral("PRAGMA journal_mode")) || !query.next()) return "?";
  return query.value(0).toString().toStdString();
}

class WalModeTest : public ::testing::Test {
 protected:
  // A database in rollback mode, as its creator leaves it before the switch.
  void SetUp() override {
    Connection creator(QStringLiteral("creator"), path);
    ASSERT_TRUE(creator.Exec("CREATE TABLE runs (id INTEGER PRIMARY KEY)"));
    ASSERT_EQ(JournalMode(creator.Database()), "delete");
  }

  // Another writer takes the write lock and keeps it until release is set.
  void HoldTheWriteLock(std::shared_future<void> release) {
    std::promise<bool> locked;
    std::future<bool> isLocked = locked.get_future();
    holder_ = std::thread([this, release, &locked] {
      Connection writer(QStringLiteral("writer"), path);
      const bool ok = writer.Exec("BEGIN IMMEDIATE");
      locked.set_value(ok);
      release.wait();
      writer.Exec("COMMIT");
    });
    ASSERT_TRUE(isLocked.get());
  }

  void TearDown() override {
    if (holder_.joinable()) holder_.join();
  }

  test::ScratchFolder folder{"wal"};
  std::string path = folder / "record.sqlite";

 private:
  std::thread holder_;
};

TEST_F(WalModeTest, WaitsForAnotherWritersLockAndSwitches) {
  std::promise<void> release;
  HoldTheWriteLock(release.get_future().share());
  std::thread releaser([&release] {
    std::this_thread::sleep_for(100ms);
    release.set_value();
  });
  Connection record(QStringLiteral("record"), path);
  QSqlQuery query(record.Database());
  const bool switched = EnterWalMode(query, 10s);
  releaser.join();
  EXPECT_TRUE(switched) << query.lastError().text().toStdString();
  EXPECT_EQ(JournalMode(record.Database()), "wal");
}

TEST_F(WalModeTest, GivesUpWhenThePatienceHasPassed) {
  std::promise<void> release;
  HoldTheWriteLock(release.get_future().share());
  Connection record(QStringLiteral("record"), path);
  QSqlQuery query(record.Database());
  const auto start = std::chrono::steady_clock::now();
  const bool switched = EnterWalMode(query, 50ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  release.set_value();
  EXPECT_FALSE(switched);
  EXPECT_EQ(query.lastError().nativeErrorCode().toStdString(), "5");
  EXPECT_GE(waited, 50ms);
  EXPECT_EQ(JournalMode(record.Database()), "delete");
}

}  // namespace
}  // namespace qv::record
