/*
 * Records which watched paths get opened, through a non-blocking inotify descriptor with one
 * IN_OPEN watch per path, the watch number mapping back to its path. Reset and Opened both drain
 * the kernel's queue first, so Reset also forgets openings already queued and Opened counts every
 * opening up to the call.
 */
#include "OpenWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::test {

OpenWatch::OpenWatch(const std::vector<std::string>& paths) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("inotify: ") + std::strerror(errno);
    return;
  }
  for (const std::string& path : paths) {
    const int watch = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    // The first path that cannot be watched ends the loop: later paths stay unwatched and Error
    // names this one.
    if (watch < 0) {
      error_ = path + ": " + std::strerror(errno);
      return;
    }
    watches_[watch] = path;
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void OpenWatch::Reset() {
  Read();
  opened_.clear();
}

std::set<std::string> OpenWatch::Opened() {
  Read();
  return opened_;
}

// Every event the kernel has queued: an opening is queued as it happens, so what is read
// here is all that happened before.
void OpenWatch::Read() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) {
        if (const auto watch = watches_.find(event->wd); watch != watches_.end()) {
          opened_.insert(watch->second);
        }
      }
      // Each event is followed by len bytes of name, so the next event starts past both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace qv::test
