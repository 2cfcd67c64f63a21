// The engine's image checker for tests and the fuzzer: it runs image::CheckImageFile on the
// caller's thread, at once (inside Start) unless told to hold the check until Finish(), so
// that a test can act while a check is in progress. Pure C++, no test framework.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "image/ImageTransfer.h"
#include "upgrade/ImageCheckRunner.h"

namespace qv::test {

class FakeImageCheckRunner final : public ImageCheckRunner {
 public:
  void SetHandlers(DoneHandler done, ProgressHandler progress) override {
    done_ = std::move(done);
    progress_ = std::move(progress);
  }
  void Start(const std::string& folder, std::vector<image::ImageKind> kinds) override {
    ++starts;
    folder_ = folder;
    kinds_ = std::move(kinds);
    running = true;
    if (!hold) Finish();
  }
  void FinishTransfer(image::ImageTransfer& transfer) override {
    ++finishes;
    transfer_ = &transfer;
    running = true;
    if (!hold) Finish();
  }
  void Cancel() override {
    if (running) ++cancels;
    running = false;
    transfer_ = nullptr;
  }

  // Checks the images of the check in progress and hands over the outcome.
  void Finish() {
    if (!running) return;
    running = false;
    Deliver();
  }
  // Hands over an outcome although the check was cancelled: a runner that reports late.
  void DeliverLate() { Deliver(); }
  void Progress(int percent) {
    if (progress_) progress_(percent);
  }
  const std::vector<image::ImageKind>& Kinds() const { return kinds_; }

  // Hold each check until Finish(); otherwise Start checks at once.
  bool hold = false;
  bool running = false;
  int starts = 0;
  int finishes = 0;
  int cancels = 0;

 private:
  void Deliver() {
    std::vector<Checked> checked;
    if (transfer_ != nullptr) {
      image::ImageTransfer& transfer = *std::exchange(transfer_, nullptr);
      checked.push_back({image::ImageKind::Data, PaddingOutcome(transfer, transfer.FinishPadding())});
      if (done_) done_(std::move(checked));
      return;
    }
    for (const image::ImageKind kind : kinds_) {
      checked.push_back({kind, image::CheckImageFile(folder_, kind)});
      if (!checked.back().result.ok) break;
    }
    if (done_) done_(std::move(checked));
  }

  DoneHandler done_;
  ProgressHandler progress_;
  std::string folder_;
  std::vector<image::ImageKind> kinds_;
  image::ImageTransfer* transfer_ = nullptr;
};

}  // namespace qv::test
