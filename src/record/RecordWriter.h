// Writes the service record on a thread of its own. The event loop that runs upgrades only
// hands rows over and goes on: it never waits for the record's lock, its file or its disk,
// so a record that another program holds, or a slow disk, never delays a byte to an
// instrument, a reply window or a stop. Rows are written in the order they were handed
// over; a newer state of a run that has not been written yet replaces the older one.
//
// A row that cannot be written is said once for its run through the warning function, on
// the thread that made the writer (its event loop delivers them, and so does Drain); the
// run goes on. A record that cannot be opened is said once, and nothing is written.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record/RecordChoice.h"
#include "record/RunRecord.h"

namespace qv::record {

class ServiceRecord;

// How long one attempt at a statement waits for another writer's lock; the writer tries
// again until kBusyTimeout has passed, and gives up at once when it is told to stop.
inline constexpr std::chrono::milliseconds kAttemptTimeout{100};

// The record the rows go to: path, and whether it is the default one (which falls back to
// the user's own) and in the machine's folder (made for every user when missing).
struct RecordRequest {
  std::string path;
  bool isDefault = false;
  bool machineFolder = false;
};

// What could not be kept as asked, for the front end to say in its own words.
struct RecordProblem {
  enum class Kind {
    NotKept,     // no record could be opened, or none is one to write: nothing is written
    Elsewhere,   // the record asked for was refused; the rows go to the user's own
    NotWritten,  // a run's row failed (why)
    NotInTime,   // a run's row was still waiting when its front end could wait no longer
  };
  Kind kind;
  std::string path;  // the record the rows go to (or would have gone to)
  std::string why;   // NotWritten: the database's error
  RecordChoice choice;  // NotKept and Elsewhere: what was tried and why it was refused
};

class RecordWriter {
 public:
  using WarningSink = std::function<void(const RecordProblem& problem)>;

  // Opens the record request asks for on the writer's own thread (OpenRunRecord).
  RecordWriter(RecordRequest request, WarningSink warn);
  // Stops the thread; what has not been written by then is given up without a word (call
  // Drain first to have it said).
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;


  // Hands run over to be written as the row of run.uuid. Returns at once.
  void Write(const RunRecord& run);
  // Waits up to patience for every row handed over so far; the runs whose rows are still
  // waiting then are said (once each) and given up. Delivers the warnings not yet said.
  // For the end of a front end's work, once its event loop no longer runs upgrades.
  // Returns whether everything was written.
  bool Drain(std::chrono::milliseconds patience);

  // Whether every row of run uuid handed over so far is written (or given up). Returns at
  // once: a front end that wants its run's row written before it reports polls this from
  // its event loop.
  bool Settled(const std::string& uuid);
  // The rows of run uuid still waiting are given up, and said (once for the run).
  void GiveUp(const std::string& uuid);
  // Says the warnings that have come since the last time, now, on the caller's thread.
  void DeliverWarnings();

 private:
  void Work();
  // On the writer's thread: opens the record asked for (or the user's own), trying again
  // while another writer's lock holds it, until kBusyTimeout or a stop.
  void Open(ServiceRecord& record);
  // On the writer's thread: writes run, trying again while another writer's lock holds the
  // record, until kBusyTimeout, a newer state of the run, or a stop.
  void WriteRow(ServiceRecord& record, const RunRecord& run);
  // Queues a warning for the owner's thread, once for its key (a run's uuid).
  void Warn(const std::string& key, RecordProblem::Kind kind, std::string why = {},
            RecordChoice choice = {});

  const RecordRequest request_;
  WarningSink warn_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<RunRecord> queue_;
  // The row being written (its run's uuid), while the mutex is not held.
  std::string writing_;
  // The record the rows go to, once the thread has opened one.
  std::string path_;
  bool stop_ = false;
  std::vector<RecordProblem> warnings_;
  std::set<std::string> warned_;
  // Delivers the warnings on the owner's thread; its event loop must run for that.
  QObject context_;
  std::thread thread_;
};

}  // namespace qv::record
