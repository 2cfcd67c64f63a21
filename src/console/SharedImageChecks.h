// One check of each image for all the runs of a console run that need it: the first run
// that is due an image starts its check (on a worker thread of its own), every other run
// due the same image waits for that one. A check nobody waits for any more is stopped.
//
// Each run sends from a file of its own: the first taker gets the file the check read and
// kept open; a later one gets the file opened again, with the check's fingerprint, so that
// its transfer compares every block with what the check read before any frame of it goes
// out (image::ImageTransfer::ExpectContent): what was not checked never leaves.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "image/ImageKind.h"
#include "image/ImageTransfer.h"

namespace qv::serial {
class QtImageCheckRunner;
}

namespace qv::console {

class SharedImageChecks {
 public:
  // Called on the event loop's thread once the check of the image is over.
  using Ready = std::function<void()>;
  using Progress = std::function<void(int percent)>;

  SharedImageChecks();
  ~SharedImageChecks();
  SharedImageChecks(const SharedImageChecks&) = delete;
  SharedImageChecks& operator=(const SharedImageChecks&) = delete;

  // Asks for the check of kind in folder on behalf of waiter (any number that names it
  // again in Drop). ready comes from the event loop, also when the check was over already.
  void Want(const std::string& folder, image::ImageKind kind, std::uint64_t waiter, Ready ready,
            Progress progress);
  // waiter waits no more (a stop, a cancel): its ready never comes. A check nobody else
  // waits for is stopped and forgotten.
  void Drop(std::uint64_t waiter);
  // The outcome of a check that is over, for one run; the file as described above.
  image::ImageCheckResult Take(const std::string& folder, image::ImageKind kind);

  // How many checks were started: one per image however many runs are due it.
  int ChecksStarted() const { return started_; }

 private:
  struct Waiter {
    std::uint64_t id;
    Ready ready;
    Progress progress;
  };
  struct Check {
    std::unique_ptr<serial::QtImageCheckRunner> runner;
    bool done = false;
    image::ImageCheckResult result;
    bool fileTaken = false;
    std::vector<Waiter> waiting;
  };
  using Key = std::pair<std::string, image::ImageKind>;

  void Done(const Key& key, image::ImageCheckResult result);
  // Hands the outcome of a check that is over to everyone waiting for it.
  void Deliver(const Key& key);

  // What the event loop's calls of this object are tied to: none comes after it is gone.
  QObject context_;
  std::map<Key, Check> checks_;
  int started_ = 0;
};

}  // namespace qv::console
