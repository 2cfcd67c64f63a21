/*
 * Estimates the seconds an upgrade run has left. Plan fixes the step list, EnterStep moves through
 * it, and Progress records how far the current step has come. When a step is left, EnterStep keeps
 * two measurements: how long the application erase took and the byte rate of a finished transfer.
 * SecondsLeft adds the remainder of the current step (CurrentLeft) to the length of each later
 * step (Later), and any unknown part makes the whole estimate unknown. Before Plan every event is
 * ignored and no estimate is given.
 */
#include "window/RunTimeEstimate.h"

#include <algorithm>

#include "upgrade/Protocol.h"

namespace qv::window {

namespace {

using qv::Step;

double Seconds(RunTimeEstimate::Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

bool IsTransfer(Step step) { return step == Step::ProgrammingApplication || step == Step::ProgrammingData; }

// A step whose length is its own progress alone: an erase (ticks of the instrument) or a
// transfer (bytes of its image).
bool HasProgress(Step step) {
  return IsTransfer(step) || step == Step::ErasingApplication || step == Step::ErasingData;
}

}  // namespace

// Resets from a default object, so the plan and every measurement are forgotten together.
void RunTimeEstimate::Clear() { *this = RunTimeEstimate{}; }

void RunTimeEstimate::Plan(bool switchToLoader, DueAreas due, std::int64_t applicationBytes,
                           std::int64_t dataBytes) {
  // Each plan starts from scratch, so measurements from an earlier run never time this one.
  Clear();
  planned_ = true;
  applicationBytes_ = applicationBytes;
  dataBytes_ = dataBytes;
  // The order is loader switch, application erase, program and verify, data erase and program,
  // then reset. Steps outside this list, such as identification, are ignored by EnterStep.
  if (switchToLoader) steps_.push_back(Step::SwitchingToProgramMode);
  if (due.application) {
    steps_.insert(steps_.end(), {Step::ErasingApplication, Step::ProgrammingApplication,
                                 Step::VerifyingApplication});
  }
  if (due.data) steps_.insert(steps_.end(), {Step::ErasingData, Step::ProgrammingData});
  steps_.push_back(Step::Resetting);
}

void RunTimeEstimate::EnterStep(Step step, Clock::time_point now) {
  if (!planned_) return;
  const auto found = std::find(steps_.begin(), steps_.end(), step);
  if (found == steps_.end()) return;
  if (current_) {
    const Step left = steps_[*current_];
    const double took = Seconds(now - stepStarted_);
    // Only the application erase is timed; Later uses that time for the data erase.
    if (left == Step::ErasingApplication) applicationEraseSeconds_ = took;
    // The rate is in file bytes a second: 200000 bytes in 40 s gives 5000. A transfer of zero
    // bytes or zero time leaves the earlier rate in place.
    if (IsTransfer(left) && took > 0 && BytesOf(left) > 0) finishedRate_ = BytesOf(left) / took;
  }
  // Each planned step appears once, so find gives its unique index. Entering a step also ends the
  // step before it.
  current_ = static_cast<std::size_t>(found - steps_.begin());
  stepStarted_ = now;
  // The new step starts with no progress, so CurrentLeft cannot extrapolate until Progress
  // arrives.
  fraction_ = 0;
}

void RunTimeEstimate::Progress(int position, int maximum) {
  // Ignored before any step is entered or when maximum is zero or less. The clamp keeps positions
  // outside 0..maximum within 0..1.
  if (!current_ || maximum <= 0) return;
  fraction_ = std::clamp(static_cast<double>(position) / maximum, 0.0, 1.0);
}

std::int64_t RunTimeEstimate::BytesOf(Step step) const {
  if (step == Step::ProgrammingApplication) return applicationBytes_;
  if (step == Step::ProgrammingData) return dataBytes_;
  return 0;
}

std::optional<double> RunTimeEstimate::Rate(Clock::time_point now) const {
  // The live rate of the transfer in progress wins over a finished one. At 25% of 400000 bytes
  // after 20 s it is 5000 bytes a second.
  if (current_ && IsTransfer(steps_[*current_]) && fraction_ > 0) {
    const double elapsed = Seconds(now - stepStarted_);
    const double bytes = fraction_ * static_cast<double>(BytesOf(steps_[*current_]));
    if (elapsed > 0 && bytes > 0) return bytes / elapsed;
  }
  return finishedRate_;
}

std::optional<double> RunTimeEstimate::CurrentLeft(Clock::time_point now) const {
  // Called only from SecondsLeft, after current_ has been checked.
  const Step step = steps_[*current_];
  const double elapsed = Seconds(now - stepStarted_);
  if (step == Step::SwitchingToProgramMode) {
    // The loader wait has a fixed length; its remainder is held at zero once it has run over.
    return std::max(0.0, Seconds(protocol::kLoaderStartWait) - elapsed);
  }
  // Steps without their own progress, such as verify and reset, count as nothing.
  if (!HasProgress(step)) return 0.0;
  // Linear extrapolation: 0.25 done after 30 s leaves 30 × 0.75 / 0.25 = 90 s.
  if (fraction_ > 0) return elapsed * (1 - fraction_) / fraction_;
  // A transfer that has not moved yet goes at the rate of the one before it.
  if (IsTransfer(step) && finishedRate_) return static_cast<double>(BytesOf(step)) / *finishedRate_;
  return std::nullopt;
}

std::optional<double> RunTimeEstimate::Later(Step step, Clock::time_point now) const {
  switch (step) {
    case Step::SwitchingToProgramMode: return Seconds(protocol::kLoaderStartWait);
    case Step::ErasingData:
      // The data area's erase is timed by the application area's, once that is over.
      return applicationEraseSeconds_;
    // Nothing has timed the application erase before it runs, so while it lies ahead the estimate
    // stays unknown.
    case Step::ErasingApplication: return std::nullopt;
    case Step::ProgrammingApplication:
    case Step::ProgrammingData: {
      const std::optional<double> rate = Rate(now);
      // A transfer to come needs a measured rate; without one the whole estimate is unknown.
      if (!rate || *rate <= 0) return std::nullopt;
      return static_cast<double>(BytesOf(step)) / *rate;
    }
    // Verify and reset add nothing.
    default: return 0.0;
  }
}

std::optional<double> RunTimeEstimate::SecondsLeft(Clock::time_point now) const {
  if (!planned_ || !current_) return std::nullopt;
  std::optional<double> left = CurrentLeft(now);
  if (!left) return std::nullopt;
  double total = *left;
  for (std::size_t i = *current_ + 1; i < steps_.size(); ++i) {
    const std::optional<double> later = Later(steps_[i], now);
    // One step that cannot be timed yet withholds the whole figure rather than giving a partial
    // one.
    if (!later) return std::nullopt;
    total += *later;
  }
  return total;
}

}  // namespace qv::window
