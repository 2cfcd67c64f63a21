// How long the rest of an upgrade run will take, from how fast it has gone so far: the step
// in progress by its own progress, the transfers to come by the rate of the transfer already
// seen (in bytes of image file a second), the erase of the data area by the time the erase
// of the application area took, the wait for the loader by its fixed length. A step to
// come that nothing seen so far can time leaves the estimate unknown: no figure is better
// than a made-up one. Pure C++; the caller passes the time of each event.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "upgrade/DueAreas.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::window {

class RunTimeEstimate {
 public:
  using Clock = std::chrono::steady_clock;

  // No run: nothing to estimate.
  void Clear();
  // Identification has decided the run: whether it switches the instrument to its loader
  // first (it is not in it yet), which areas it programs and the sizes of their images.
  void Plan(bool switchToLoader, DueAreas due, std::int64_t applicationBytes, std::int64_t dataBytes);
  // The run has entered step.
  void EnterStep(qv::Step step, Clock::time_point now);
  // The progress bar of the step in progress.
  void Progress(int position, int maximum);
  // Seconds until the run ends; nothing before its plan or while a step cannot be timed.
  std::optional<double> SecondsLeft(Clock::time_point now) const;

 private:
  // Seconds left of the step in progress; nothing when it cannot be told yet.
  std::optional<double> CurrentLeft(Clock::time_point now) const;
  // Seconds the step to come will take; nothing when it cannot be told yet.
  std::optional<double> Later(qv::Step step, Clock::time_point now) const;
  // File bytes a second of a transfer, once one has moved.
  std::optional<double> Rate(Clock::time_point now) const;
  std::int64_t BytesOf(qv::Step step) const;

  bool planned_ = false;
  std::vector<qv::Step> steps_;  // the run's steps from the loader switch on, in order
  std::optional<std::size_t> current_;  // index into steps_
  Clock::time_point stepStarted_;
  double fraction_ = 0;  // of the step in progress, 0..1
  std::int64_t applicationBytes_ = 0;
  std::int64_t dataBytes_ = 0;
  std::optional<double> applicationEraseSeconds_;
  std::optional<double> finishedRate_;  // of a transfer that has ended
};

}  // namespace qv::window
