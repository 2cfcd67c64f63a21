#include "record/WalMode.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <thread>

namespace qv::record {

namespace {

// SQLite's result code for a lock another connection holds.
constexpr QLatin1StringView kBusy{"5"};
// The pause between two tries: a writer holds its lock for one short statement.
constexpr std::chrono::milliseconds kRetryPause{5};

}  // namespace

bool EnterWalMode(QSqlQuery& query, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (!query.exec(QStringLiteral("PRAGMA journal_mode"))) return false;
    if (query.next() && query.value(0).toString() == QLatin1String("wal")) return true;
    if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) return true;
    if (query.lastError().nativeErrorCode() != kBusy ||
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace qv::record
