// ImageCheckRunner that reads on a worker thread of its own, so that the window repaints and
// a click on Cancel (or a signal, headless) is acted on at once while a large image is read.
// The worker's check stops at the next block it would read once told to; its outcome comes
// back to the thread that owns this object through that thread's event loop.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "upgrade/ImageCheckRunner.h"

namespace qv::serial {

class QtImageCheckRunner final : public QObject, public qv::ImageCheckRunner {
 public:
  explicit QtImageCheckRunner(QObject* parent = nullptr);
  // Cancels a check in progress.
  ~QtImageCheckRunner() override;

  void SetHandlers(DoneHandler done, ProgressHandler progress) override;
  void Start(const std::string& folder, std::vector<image::ImageKind> kinds) override;
  void FinishTransfer(image::ImageTransfer& transfer) override;
  void Cancel() override;

  bool IsRunning() const { return running_; }

 private:
  // Cancels the check before, then a new run with its own stop flag; its number.
  std::uint64_t BeginRun();
  // On the worker: hands checked to the owner's thread, unless the run was stopped.
  void Deliver(std::uint64_t run, const std::atomic<bool>& stop, std::vector<Checked> checked);
  // On the owner's thread, once the worker of run has posted that it is done.
  void Finish(std::uint64_t run);
  void Progress(std::uint64_t run, int percent);

  DoneHandler done_;
  ProgressHandler progress_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> stop_;
  // Written by the worker before it posts Finish; read here only after joining it.
  std::vector<Checked> checked_;
  // Counts the checks started: a post of an earlier one finds a different number.
  std::uint64_t run_ = 0;
  bool running_ = false;
};

}  // namespace qv::serial
