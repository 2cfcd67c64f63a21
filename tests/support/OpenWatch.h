// Which of some files (or devices) anybody opens from a moment on, told by the kernel
// (inotify): for tests that must know that a program under test left a port or an image
// alone, without tracing it. Linux only.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qv::test {

class OpenWatch {
 public:
  // Watches each of paths, which must exist.
  explicit OpenWatch(const std::vector<std::string>& paths);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Empty when every path is watched; why not otherwise.
  const std::string& Error() const { return error_; }
  // Forgets what was opened so far.
  void Reset();
  // The paths opened since the watch began or was last reset.
  std::set<std::string> Opened();

 private:
  void Read();

  int fd_ = -1;
  std::map<int, std::string> watches_;
  std::set<std::string> opened_;
  std::string error_;
};

}  // namespace qv::test
