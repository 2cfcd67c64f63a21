// The engine's observer that keeps the service record: a row when a run starts (outcome
// "running"), written again once identification has found the instrument and once the
// images have been digested, and completed from the run's report when it ends. Rows go to
// a RecordWriter, which writes them on its own thread: nothing here waits for the record,
// and nothing here ever stops a run. Shows nothing itself: it sits behind the front end's
// view in an UpgradeViewTee. Called on the engine's thread alone, whose event loop must
// run: the images are digested on a thread of their own (a large one takes seconds) and
// written into the row when their digests come back.
#pragma once

#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "record/RecordWriter.h"
#include "record/RunRecord.h"
#include "upgrade/RunReport.h"
#include "upgrade/UpgradeView.h"

namespace qv::record {

// What the front end knows of the line a run is about to use.
struct LineFacts {
  std::optional<int> port;
  std::string device;
  std::string usbSerialNumber;
};

class RunRecorder final : public qv::UpgradeView {
 public:
  using LineSource = std::function<LineFacts()>;
  // The image of an area as it is about to be sent; nothing when it cannot be read. Called
  // on the digest's own thread: once stop is set it may give up and return nothing.
  using ImageSource =
      std::function<std::optional<RecordedImage>(qv::Area, const std::atomic<bool>& stop)>;
  using Clock = std::chrono::steady_clock;

  // writer must outlive the recorder; frontEnd is "window" or "console".
  RunRecorder(RecordWriter& writer, std::string frontEnd, LineSource line, ImageSource images);
  // Stops a digest in progress.
  ~RunRecorder() override;
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // "upgrade" (the default) or "identify", for the runs that start from now on.
  void SetKind(std::string kind) { kind_ = std::move(kind); }
  // Complete the row when the engine reports the end (the window); otherwise the front end
  // calls Finish once it knows the exit code.
  void SetCompleteOnRunEnded(bool complete) { completeOnRunEnded_ = complete; }

  void ShowRunning() override;
  void ShowIdle() override {}
  void SetStatus(qv::Step) override {}
  void SetProgress(int, int) override {}
  void ShowWarning(const std::string&) override {}
  void Beep() override {}
  void RunEnded(const qv::RunReport& report) override;
  void Identified(const qv::InstrumentIdentity& identity) override;

  // Completes the open row from report (the run's, settled against what the port took, its
  // confirmation included; nothing when the run never started), with outcome and exitCode;
  // once per run, later calls are ignored.
  void Finish(const qv::RunReport* report, const std::string& outcome, std::optional<int> exitCode);

  // The run being recorded (or the last one), for tests and the front ends.
  const RunRecord& Current() const { return run_; }
  bool Recording() const { return rowOpen_; }
  // The images of the run are still being digested.
  bool Digesting() const { return digest_ != nullptr; }

 private:
  // What the digest's thread found, one slot per area; read only once it has been joined.
  struct Digest {
    std::atomic<bool> stop{false};
    std::array<bool, 2> due{};
    std::array<std::optional<RecordedImage>, 2> images;
    std::thread worker;
  };
  void StartDigest(bool application, bool data);
  // On the recorder's thread once the digest's thread of run is done.
  void DigestDone(std::uint64_t run);
  // Joins the digest's thread, stopping it first when stop, and takes what it found.
  void EndDigest(bool stop);
  void Take(const qv::RunReport& report);

  RecordWriter& writer_;
  std::string frontEnd_;
  LineSource line_;
  ImageSource images_;
  std::string kind_ = "upgrade";
  bool completeOnRunEnded_ = false;

  RunRecord run_;
  // Counts the runs: a digest's report of an earlier run finds another number.
  std::uint64_t runNumber_ = 0;
  std::unique_ptr<Digest> digest_;
  // Where the digest's report is delivered; goes (and takes a report on its way along)
  // with the recorder.
  QObject context_;
  bool rowOpen_ = false;
  Clock::time_point started_;
};

// "application", "data", "application,data" or "".
std::string AreaList(bool application, bool data);

// The time now as the record writes it: UTC, ISO 8601, to the second.
std::string UtcNow();

}  // namespace qv::record
