// One upgrade run on one port, without a window: the port, the trace, the engine and its
// reply timer and image check, fed from the event loop the session runs on. Nothing in it
// is process-wide, so several sessions can share one loop; each says its lines through
// its own view. Needs a QCoreApplication.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/LaunchOptions.h"
#include "console/ConsoleOutcome.h"
#include "console/ConsoleView.h"
#include "serial/DeadlineReplyTimer.h"
#include "serial/ComPort.h"
#include "console/SharedImageChecks.h"
#include "upgrade/ImageCheckRunner.h"
#include "record/RecordWriter.h"
#include "record/RunRecorder.h"
#include "upgrade/RunReport.h"

namespace qv {
class TracingLink;
class UpgradeEngine;
class UpgradeViewTee;
}  // namespace qv

namespace qv::console {

class TraceFile;
class UpgradeConfirmation;

class HeadlessSession {
 public:
  // Called once, from the event loop, when the session is over: the port is closed and
  // the result said by then.
  using EndedHandler = std::function<void(int exitCode)>;

  // options: the port choice, the images, the trace, whether to identify only and --confirm.
  // writer: the service record's (nullptr: none is kept). Once stop is set no reply and no
  // tick is handled any more. port, view, writer and stop must outlive the session.
  // checks: the image checks the runs of one console run share (nullptr: the session checks
  // its images on its own).
  HeadlessSession(const LaunchOptions& options, serial::ComPort& port, ConsoleView& view,
                  record::RecordWriter* writer, const std::atomic<bool>& stop,
                  SharedImageChecks* checks = nullptr);
  ~HeadlessSession();
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  // Opens the port and the trace and queues the run's start as if Start had been clicked.
  // A port that cannot be opened (exit 2) or a refused trace file (exit 2) ends the
  // session at once. Once stop is set it opens nothing and waits for Stop. ended runs
  // from the event loop either way.
  void Start(EndedHandler ended);

  // As Cancel, for signal n: nothing more is sent, the image file is closed, the session
  // ends with 128 + n. Nothing once the session has ended.
  void Stop(int signalNumber);

  // A run that nothing answered at its first question ends with exit 2 (no instrument).
  // On: one of the runs on every port that opens, where such a run ends as NoInstrument
  // (a note, no port to speak of) rather than NoConnection. Before Start.
  void SetSilenceMeansNoInstrument(bool on) { silenceMeansNoInstrument_ = on; }
  // Whether the run ended because nothing answered its first question.
  bool Silent() const { return silent_; }
  // The outcome its result names, once it has ended.
  ConsoleOutcome Outcome() const { return outcome_.value_or(ConsoleOutcome::Failed); }
  // The run's report, settled against what the port took and with its confirmation, once
  // the session has ended; nothing when no run started.
  const std::optional<qv::RunReport>& Report() const { return report_; }

 private:
  bool OpenTrace();
  void Connect();
  // Runs handler unless a stop has arrived or the session is over; a serial error or any
  // other fault ends the run, and so does an outcome of the engine.
  template <typename Handler>
  void Handle(Handler&& handler);
  void OnSerialError(const SerialError& e);
  void OnFault(const std::exception& e);
  // --confirm after a successful upgrade: asks the restarted instrument, then ends.
  bool StartConfirmation();
  // A trace that cannot be written any more (a full disk) is no reason to stop an
  // upgrade: it is said once and the trace closed; the bytes still go out.
  void CheckTrace();
  // Ends the session with exitCode; the rest (notes, closing, the result) waits for the
  // event loop, outside the handler that ended it.
  void End(int exitCode, std::optional<ConsoleOutcome> outcome = std::nullopt);
  void Finish();
  // The notes that say what to do after the run.
  void Advise();
  // Waits, from the event loop, for the run's row to be written (at most kRecordPatience,
  // less after a stop), then says the result and ends.
  void AwaitRecord(int exitCode, std::chrono::steady_clock::time_point deadline);
  void SayResult(int exitCode);
  // The port, its device and the images, for the line before the first command.
  RunHeader Header() const;
  // Whether a stop has arrived, for the digests of the images that may take seconds.
  std::function<bool()> StoppedFunction() const;

  const LaunchOptions& options_;
  serial::ComPort& port_;
  ConsoleView& view_;
  const std::atomic<bool>& stop_;
  // The target of the session's queued calls; gone with the session.
  QObject context_;
  std::unique_ptr<TraceFile> traceFile_;
  std::unique_ptr<qv::TracingLink> tracing_;
  serial::DeadlineReplyTimer replyTimer_;
  std::unique_ptr<qv::ImageCheckRunner> checker_;
  // The service record of the run, when one is kept; the engine tells the recorder what it
  // tells the view.
  record::RecordWriter* writer_;
  std::unique_ptr<record::RunRecorder> recorder_;
  std::optional<qv::RunReport> report_;
  std::optional<qv::ConfirmationReport> confirmed_;
  std::unique_ptr<qv::UpgradeViewTee> engineView_;
  std::unique_ptr<qv::UpgradeEngine> engine_;
  std::unique_ptr<UpgradeConfirmation> confirmation_;
  EndedHandler ended_;
  bool started_ = false;
  std::optional<int> exitCode_;
  // The result's outcome when the engine has none to give (a stop, a fault).
  std::optional<ConsoleOutcome> outcome_;
  std::optional<int> stopSignal_;
  bool silenceMeansNoInstrument_ = false;
  bool silent_ = false;
};

}  // namespace qv::console
