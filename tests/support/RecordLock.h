// Another program's write lock on an SQLite database (the service record), taken through a
// connection of its own and held for as long as the object lives.
#pragma once

#include <QString>

#include <string>

namespace qv::test {

class RecordLock {
 public:
  // Fails the test when the lock cannot be taken.
  explicit RecordLock(const std::string& path);
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  QString connection_;
};

}  // namespace qv::test
