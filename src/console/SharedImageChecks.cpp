/*
 * Keeps one check per folder and image kind in checks_, shared by every waiter that wants it. Want
 * adds the waiter and starts a QtImageCheckRunner only for the first one. The runner's done
 * handler records the result through Done, and Deliver then calls each waiter's ready once. Take
 * hands out the result, moving the checked file to the first taker and opening the image again for
 * later ones. Drop removes a waiter, and cancels and forgets a check nobody waits for.
 */
#include "console/SharedImageChecks.h"

#include <QTimer>

#include <algorithm>

#include "serial/QtImageCheckRunner.h"

namespace qv::console {

namespace {

// The check's outcome without its file.
image::ImageCheckResult WithoutFile(const image::ImageCheckResult& result) {
  // The listed fields are copied and file is left out, since Take gives the file to one taker or
  // opens it anew.
  image::ImageCheckResult copy;
  copy.ok = result.ok;
  copy.message = result.message;
  copy.size = result.size;
  copy.records = result.records;
  copy.lowAddress = result.lowAddress;
  copy.highAddress = result.highAddress;
  copy.content = result.content;
  copy.fault = result.fault;
  copy.faultLine = result.faultLine;
  copy.stopped = result.stopped;
  return copy;
}

}  // namespace

SharedImageChecks::SharedImageChecks() = default;

SharedImageChecks::~SharedImageChecks() = default;

void SharedImageChecks::Want(const std::string& folder, image::ImageKind kind, std::uint64_t waiter, Ready ready,
                             Progress progress) {
  const Key key{folder, kind};
  // Creates an empty entry the first time a key is asked for.
  Check& check = checks_[key];
  check.waiting.push_back(Waiter{waiter, std::move(ready), std::move(progress)});
  if (check.done) {
    // Not within the call: a waiter dropped meanwhile hears nothing.
    QTimer::singleShot(0, &context_, [this, key] { Deliver(key); });
    return;
  }
  // A check already running only gains the waiter, so ChecksStarted counts one per image.
  if (check.runner) return;
  check.runner = std::make_unique<serial::QtImageCheckRunner>();
  check.runner->SetHandlers(
      [this, key](std::vector<qv::ImageCheckRunner::Checked> checked) {
        // An empty list gives a default-constructed result.
        Done(key, checked.empty() ? image::ImageCheckResult{} : std::move(checked.front().result));
      },
      [this, key](int percent) {
        const auto found = checks_.find(key);
        if (found == checks_.end()) return;
        for (const Waiter& w : found->second.waiting) {
          if (w.progress) w.progress(percent);
        }
      });
  ++started_;
  check.runner->Start(folder, {kind});
}

void SharedImageChecks::Done(const Key& key, image::ImageCheckResult result) {
  const auto found = checks_.find(key);
  if (found == checks_.end()) return;
  Check& check = found->second;
  check.done = true;
  check.result = std::move(result);
  // The runner's worker has ended; it goes once this call, which it made, is over.
  QTimer::singleShot(0, &context_,
                     [runner = std::shared_ptr<serial::QtImageCheckRunner>(std::move(check.runner))] {});
  Deliver(key);
}

void SharedImageChecks::Deliver(const Key& key) {
  const auto found = checks_.find(key);
  if (found == checks_.end()) return;
  // The waiters are moved out before any ready runs, so a ready that calls Want or Drop does not
  // change the list being walked.
  std::vector<Waiter> waiting = std::move(found->second.waiting);
  found->second.waiting.clear();
  for (Waiter& w : waiting) w.ready();
}

void SharedImageChecks::Drop(std::uint64_t waiter) {
  for (auto it = checks_.begin(); it != checks_.end();) {
    Check& check = it->second;
    std::erase_if(check.waiting, [waiter](const Waiter& w) { return w.id == waiter; });
    if (!check.done && check.waiting.empty()) {
      // Nobody waits for it: it reads nothing more, and a later run checks anew.
      if (check.runner) check.runner->Cancel();
      it = checks_.erase(it);
    } else {
      ++it;
    }
  }
}

image::ImageCheckResult SharedImageChecks::Take(const std::string& folder, image::ImageKind kind) {
  const auto found = checks_.find(Key{folder, kind});
  // A check that is unknown or not yet over gives a default result.
  if (found == checks_.end() || !found->second.done) return {};
  Check& check = found->second;
  image::ImageCheckResult result = WithoutFile(check.result);
  // A failed check hands out no file.
  if (!result.ok) return result;
  if (!check.fileTaken) {
    check.fileTaken = true;
    result.file = std::move(check.result.file);
  } else {
    // Opened again: the transfer compares each block with the check's before it sends it.
    result.file.Open(image::ImagePath(folder, kind));
  }
  return result;
}

}  // namespace qv::console
