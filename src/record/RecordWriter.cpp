/*
 * Keeps run records in the service record from a worker thread that the constructor starts. Write
 * queues a run, replacing any queued state of the same run. The worker opens the record once, then
 * takes runs one at a time and names each in writing_ while it writes without the lock. Drain,
 * Settled and GiveUp let callers wait for runs or abandon them. Warnings are gathered under the
 * mutex, one per key, and DeliverWarnings hands them to the sink.
 */
#include "record/RecordWriter.h"

#include <algorithm>
#include <utility>

#include "record/ServiceRecord.h"

namespace qv::record {

namespace {

// The key of the warning about the record as a whole (it cannot be opened).
constexpr const char* kRecordKey = "";

}  // namespace

RecordWriter::RecordWriter(RecordRequest request, WarningSink warn)
    : request_(std::move(request)), warn_(std::move(warn)) {
  path_ = request_.path;
  // Started last, once every member is set, because Work reads request_ straight away.
  thread_ = std::thread([this] { Work(); });
}

RecordWriter::~RecordWriter() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so the worker's wait predicate cannot miss it. join then returns only
    // once Work has returned.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RecordWriter::Write(const RunRecord& run) {
  {
    const std::lock_guard lock(mutex_);
    bool replaced = false;
    for (RunRecord& queued : queue_) {
      // Runs without a uuid are never merged, so each one is queued separately.
      if (!run.uuid.empty() && queued.uuid == run.uuid) {
        queued = run;
        replaced = true;
        break;
      }
    }
    if (!replaced) queue_.push_back(run);
  }
  changed_.notify_all();
}

bool RecordWriter::Drain(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  // True once the queue is empty and no row is being written; false if patience runs out first.
  const bool written = changed_.wait_for(lock, patience, [this] { return queue_.empty() && writing_.empty(); });
  if (!written) {
    std::vector<std::string> runs;
    for (const RunRecord& run : queue_) runs.push_back(run.uuid);
    if (!writing_.empty()) runs.push_back(writing_);
    // On time-out the queued runs are dropped, and each of them, plus the row still in progress,
    // gets a NotInTime warning.
    queue_.clear();
    lock.unlock();
    for (const std::string& uuid : runs) Warn(uuid, RecordProblem::Kind::NotInTime);
  } else {
    lock.unlock();
  }
  // Delivers here directly as well, so the sink hears before Drain returns instead of waiting for
  // the queued call.
  DeliverWarnings();
  return written;
}

bool RecordWriter::Settled(const std::string& uuid) {
  const std::lock_guard lock(mutex_);
  return writing_ != uuid && std::none_of(queue_.begin(), queue_.end(),
                                          [&uuid](const RunRecord& run) { return run.uuid == uuid; });
}

void RecordWriter::GiveUp(const std::string& uuid) {
  {
    const std::lock_guard lock(mutex_);
    std::erase_if(queue_, [&uuid](const RunRecord& run) { return run.uuid == uuid; });
  }
  Warn(uuid, RecordProblem::Kind::NotInTime);
}

void RecordWriter::Warn(const std::string& key, RecordProblem::Kind kind, std::string why,
                        RecordChoice choice) {
  {
    const std::lock_guard lock(mutex_);
    // One warning per key: kRecordKey for the record as a whole, a run's uuid for that run. A key
    // seen before adds nothing.
    if (!warned_.insert(key).second) return;
    warnings_.push_back(RecordProblem{kind, path_, std::move(why), std::move(choice)});
  }
  // Warn can run on the worker or a caller's thread, so the sink is reached through a call queued
  // to context_.
  QMetaObject::invokeMethod(&context_, [this] { DeliverWarnings(); }, Qt::QueuedConnection);
}

void RecordWriter::DeliverWarnings() {
  std::vector<RecordProblem> problems;
  {
    const std::lock_guard lock(mutex_);
    problems.swap(warnings_);
  }
  if (!warn_) return;
  for (const RecordProblem& problem : problems) warn_(problem);
}

void RecordWriter::Open(ServiceRecord& record) {
  // Each attempt waits at most kAttemptTimeout. A busy record is tried again until kBusyTimeout
  // has passed since the first attempt, or until stop_ is set.
  const auto openBy = std::chrono::steady_clock::now() + kBusyTimeout;
  RecordChoice choice;
  for (;;) {
    choice = OpenRunRecord(record, request_.path, request_.isDefault, request_.machineFolder,
                           kAttemptTimeout);
    if (!choice.path.empty() || !choice.busy || std::chrono::steady_clock::now() >= openBy) break;
    const std::lock_guard lock(mutex_);
    if (stop_) break;
  }
  if (choice.path.empty()) {
    Warn(kRecordKey, RecordProblem::Kind::NotKept, {}, choice);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    path_ = choice.path;
  }
  // A record opened in place of the one asked for is reported as Elsewhere, together with the
  // reason the first was refused.
  if (!choice.refused.empty()) Warn(kRecordKey, RecordProblem::Kind::Elsewhere, {}, choice);
}

void RecordWriter::WriteRow(ServiceRecord& record, const RunRecord& run) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  while (!record.Write(run)) {
    // Only a busy failure is retried; any other error, or the deadline passing, gives this run a
    // NotWritten warning.
    if (!record.LastErrorBusy() || std::chrono::steady_clock::now() >= deadline) {
      Warn(run.uuid, RecordProblem::Kind::NotWritten, record.LastError());
      return;
    }
    // A newer state of the same run takes this one's place; a stop ends the wait.
    const std::lock_guard lock(mutex_);
    // Returning here keeps the queued newer state, which the worker writes next.
    if (stop_ || std::any_of(queue_.begin(), queue_.end(),
                             [&run](const RunRecord& queued) { return queued.uuid == run.uuid; })) {
      return;
    }
  }
}

void RecordWriter::Work() {
  ServiceRecord record;
  // Opened before the first row comes, so that a record that cannot be kept is said at once.
  Open(record);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const RunRecord run = std::move(queue_.front());
    queue_.pop_front();
    // With no record open the run is dropped; Open has already warned NotKept.
    if (record.IsOpen()) {
      // A run without a uuid is named "?" so writing_ is not empty and Drain waits for its row.
      writing_ = run.uuid.empty() ? std::string("?") : run.uuid;
      lock.unlock();
      WriteRow(record, run);
      lock.lock();
      writing_.clear();
    }
    // Wakes Drain and Settled after every run, whether it was written or not.
    changed_.notify_all();
  }
}

}  // namespace qv::record
