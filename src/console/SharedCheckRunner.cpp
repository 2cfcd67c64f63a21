/*
 * Checks a run's images one after another through the shared checks, stopping at the first that
 * fails, and hands what was checked to the done handler. Each Start bumps run_, and every callback
 * carries the run number it was made for. A callback from an earlier start, or one that arrives
 * after Cancel, therefore finds a different number and does nothing. The padding of a transfer is
 * left to the runner's own QtImageCheckRunner.
 */
#include "console/SharedCheckRunner.h"

#include <atomic>

namespace qv::console {

namespace {

// Tells the runners of one process apart as waiters of the shared checks.
std::uint64_t NextWaiterId() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

}  // namespace

SharedCheckRunner::SharedCheckRunner(SharedImageChecks& checks) : checks_(checks), id_(NextWaiterId()) {}

SharedCheckRunner::~SharedCheckRunner() { Cancel(); }

void SharedCheckRunner::SetHandlers(DoneHandler done, ProgressHandler progress) {
  done_ = std::move(done);
  progress_ = std::move(progress);
  own_.SetHandlers([this](std::vector<Checked> checked) { if (done_) done_(std::move(checked)); },
                   [this](int percent) { if (progress_) progress_(percent); });
}

void SharedCheckRunner::Start(const std::string& folder, std::vector<image::ImageKind> kinds) {
  Cancel();
  folder_ = folder;
  kinds_ = std::move(kinds);
  checked_.clear();
  Next(++run_);
}

void SharedCheckRunner::Next(std::uint64_t run) {
  if (run != run_) return;
  // The list ends early at the first image that is not ok, or once every kind has been checked.
  const bool failed = !checked_.empty() && !checked_.back().result.ok;
  if (failed || checked_.size() == kinds_.size()) {
    std::vector<Checked> checked = std::move(checked_);
    checked_.clear();
    // Bumped before done_ is called, so any late callback of this run is ignored.
    ++run_;
    if (done_) done_(std::move(checked));
    return;
  }
  const image::ImageKind kind = kinds_[checked_.size()];
  // Progress over the run's whole list, as one check of them all would give it.
  const int before = static_cast<int>(checked_.size());
  const int count = static_cast<int>(kinds_.size());
  checks_.Want(
      folder_, kind, id_,
      [this, run, kind] {
        if (run != run_) return;
        checked_.push_back(Checked{kind, checks_.Take(folder_, kind)});
        Next(run);
      },
      [this, run, before, count](int percent) {
        // E.g. the second of three images at 50%: (1 * 100 + 50) / 3 = 50 overall.
        if (run == run_ && progress_) progress_((before * 100 + percent) / count);
      });
}

void SharedCheckRunner::FinishTransfer(image::ImageTransfer& transfer) {
  Cancel();
  own_.FinishTransfer(transfer);
}

void SharedCheckRunner::Cancel() {
  ++run_;
  checks_.Drop(id_);
  checked_.clear();
  own_.Cancel();
}

}  // namespace qv::console
