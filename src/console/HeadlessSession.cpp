#include "console/HeadlessSession.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "console/ConsoleRecording.h"
#include "console/ConsoleTexts.h"
#include "console/ExitCodes.h"
#include "console/FileDigest.h"
#include "console/ImageCheckReport.h"
#include "console/PortName.h"
#include "console/PortOpening.h"
#include "console/RunFiles.h"
#include "console/SharedCheckRunner.h"
#include "console/TraceFile.h"
#include "serial/PortSurvey.h"
#include "serial/QtImageCheckRunner.h"
#include "serial/SerialPlatform.h"
#include "console/UpgradeConfirmation.h"
#include "image/ImageTransfer.h"
#include "image/NativePath.h"
#include "upgrade/Advice.h"
#include "upgrade/TracingLink.h"
#include "upgrade/UpgradeEngine.h"
#include "upgrade/UpgradeViewTee.h"

namespace qv::console {

namespace {

// How the console says advice: one note, with the port as PortName names it.
std::string AdviceNote(const Advice& advice) {
  const std::string port = PortName(advice.port, advice.device);
  switch (advice.kind) {
    case AdviceKind::LeftInLoader:
      return "the instrument on " + port + " is waiting in its loader; running the upgrade again finishes it";
    case AdviceKind::ImagesBelong: return ImagesBelongLine(advice.path);
    case AdviceKind::ImageRefused: return ImageFaultNote(advice.path, advice.fault, advice.line);
    case AdviceKind::NoInstrument: return "no instrument answered on " + port;
    case AdviceKind::OtherPort:
      return "no answer on " + port + "; " + kListPortsNote + ", --port picks another";
    case AdviceKind::Permission: break;
  }
  return serial::PermissionHint(advice);
}


// How often the end of a run looks whether its row has been written.
constexpr std::chrono::milliseconds kRecordPoll{20};

// The files of the run on port and, when its path is not empty, the other file the run
// writes: what the trace and the service record must each never be written over.
std::vector<GuardedFile> GuardedFiles(const serial::ComPort& port, const std::string& imageFolder,
                                      GuardedFile other) {
  std::vector<GuardedFile> guarded = RunFiles(imageFolder, port.DeviceName());
  if (!other.path.empty()) guarded.push_back(std::move(other));
  return guarded;
}

// What the trace says first: which utility, when, on which port, with which images. A stop
// (stopped) cuts a digest short, and the trace says so rather than call the image unreadable.
void WriteTraceHeader(std::ostream& trace, const serial::ComPort& port, const std::string& imageFolder,
                      const std::function<bool()>& stopped) {
  const QDateTime now = QDateTime::currentDateTime();
  trace << "# qv5713-upgrade " << QV_VERSION << " trace\n"
        << "# started " << now.toString(Qt::ISODate).toStdString() << "\n"
        << "# " << PortName(port) << "\n";
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    const std::string path = image::ImagePath(imageFolder, kind);
    trace << "# " << image::ImageFileNameFor(kind) << ": " << path;
    if (const std::optional<FileDigest> digest = DigestFile(path, stopped)) {
      trace << ", " << digest->size << " bytes, SHA-256 " << digest->sha256 << "\n";
    } else if (stopped()) {
      trace << ", not read: stopped\n";
    } else {
      trace << ", cannot be read\n";
    }
  }
  trace.flush();
}

}  // namespace

HeadlessSession::HeadlessSession(const LaunchOptions& options, serial::ComPort& port, ConsoleView& view,
                                 record::RecordWriter* writer, const std::atomic<bool>& stop,
                                 SharedImageChecks* checks)
    : options_(options),
      port_(port),
      view_(view),
      stop_(stop),
      replyTimer_([this] { Handle([this] { engine_->ReplyTimedOut(); }); }),
      writer_(writer) {
  if (checks != nullptr) {
    checker_ = std::make_unique<SharedCheckRunner>(*checks);
  } else {
    checker_ = std::make_unique<serial::QtImageCheckRunner>();
  }
}

HeadlessSession::~HeadlessSession() { port_.SetTriggerAvail(nullptr); }

void HeadlessSession::Start(EndedHandler ended) {
  ended_ = std::move(ended);
  // A stop that has come already ends the session once it is delivered (Stop): no port is
  // opened for it and no image read.
  if (stop_.load()) return;
  if (!OpenConsolePort(options_.ports, port_, view_)) {
    End(kExitNoPort, ConsoleOutcome::NoPort);
    return;
  }
  if (!OpenTrace()) {
    End(kExitUsage, ConsoleOutcome::BadArguments);
    return;
  }
  view_.RunStarted(Header());
  SerialLink& link = tracing_ ? static_cast<SerialLink&>(*tracing_) : port_;
  const bool identifying = options_.mode == LaunchMode::Identify;
  recorder_ = StartConsoleRecording(writer_, port_, options_.imageFolder,
                                    identifying ? "identify" : "upgrade");
  engineView_ = std::make_unique<UpgradeViewTee>(view_);
  engineView_->SetObserver(recorder_.get());
  engine_ = std::make_unique<UpgradeEngine>(link, replyTimer_, *engineView_, *checker_, options_.imageFolder);
  engine_->SetIdentifyOnly(options_.mode == LaunchMode::Identify);
  Connect();
  engine_->Reset();
  QTimer::singleShot(0, &context_, [this] {
    Handle([this] {
      started_ = true;
      engine_->StartOrCancel();
    });
  });
}

bool HeadlessSession::OpenTrace() {
  if (options_.traceFile.empty()) return true;
  std::string why;
  traceFile_ = TraceFile::Open(
      options_.traceFile,
      GuardedFiles(port_, options_.imageFolder, {RecordPath(options_), "the service record"}), why);
  if (!traceFile_) {
    view_.Error("the trace file " + image::NativePath(options_.traceFile) + " " + why);
    return false;
  }
  WriteTraceHeader(traceFile_->Stream(), port_, options_.imageFolder, StoppedFunction());
  tracing_ = std::make_unique<TracingLink>(port_, traceFile_->Stream());
  return true;
}

void HeadlessSession::Connect() {
  view_.SetNoInstrumentQuiet(silenceMeansNoInstrument_);
  port_.SetTriggerAvail(
      [this](std::uint16_t count) { Handle([this, count] { engine_->BytesArrived(count); }); });
  checker_->SetHandlers(
      [this](std::vector<ImageCheckRunner::Checked> checked) {
        Handle([this, &checked] { engine_->ImageCheckDone(std::move(checked)); });
      },
      [this](int percent) { Handle([this, percent] { engine_->ImageCheckProgress(percent); }); });
}

template <typename Handler>
void HeadlessSession::Handle(Handler&& handler) {
  // A stop that has arrived wins over whatever reached the queue before it. Once the
  // confirmation has taken over the port, the upgrade's engine has nothing more to do.
  if (stop_.load() || exitCode_ || confirmation_) return;
  const bool asking = engine_->State() == UpgradeState::CheckingForInstrument;
  try {
    handler();
  } catch (const SerialError& e) {
    OnSerialError(e);
    return;
  } catch (const std::exception& e) {
    OnFault(e);
    return;
  }
  CheckTrace();
  if (const auto outcome = engine_->LastOutcome(); started_ && outcome) {
    view_.EndProgress();
    silent_ = asking && *outcome == RunOutcome::NoConnection;
    // Nothing answered: no instrument to speak of on this port.
    if (silent_) {
      End(kExitNoPort, silenceMeansNoInstrument_ ? std::optional(ConsoleOutcome::NoInstrument) : std::nullopt);
      return;
    }
    if (*outcome == RunOutcome::Succeeded && StartConfirmation()) return;
    End(OutcomeExitCode(OutcomeOf(*outcome)));
  }
}

bool HeadlessSession::StartConfirmation() {
  if (!options_.confirm || confirmation_) return false;
  const std::optional<qv::RunReport>& report = engine_->LastReport();
  if (!report || !report->identity) return false;
  view_.StatusLine(kConfirmingStatus);
  SerialLink& link = tracing_ ? static_cast<SerialLink&>(*tracing_) : port_;
  confirmation_ = std::make_unique<UpgradeConfirmation>(port_, link, stop_, [this] { CheckTrace(); });
  confirmation_->Start(*report->identity, *options_.confirm, [this](const ConfirmationOutcome& c) {
    view_.Confirmation(PortName(port_), c.identity, c.verdict.confirmed, c.verdict.shortfall);
    confirmed_ = qv::ConfirmationReport{c.identity, c.verdict};
    if (c.verdict.confirmed) {
      End(kExitSuccess);
    } else {
      End(kExitNotConfirmed, ConsoleOutcome::NotConfirmed);
    }
  });
  return true;
}

// A serial layer that fails mid-run (a vanished device) leaves nothing to talk to: the run
// is over.
void HeadlessSession::OnSerialError(const SerialError& e) {
  view_.Error(PortName(port_) + ": " + e.what());
  engine_->EndOnSerialError();
  CheckTrace();
  End(OutcomeExitCode(ConsoleOutcome::SerialError));
}

// Nothing but the serial layer throws in the engine's handlers; anything else is a fault
// of this program, and no run outcome.
void HeadlessSession::OnFault(const std::exception& e) {
  view_.Error(e.what());
  engine_->Reset();
  CheckTrace();
  End(kExitRunFailed, ConsoleOutcome::Failed);
}

void HeadlessSession::CheckTrace() {
  if (!tracing_) return;
  tracing_->Flush();
  if (!tracing_->Failed() || !traceFile_) return;
  const std::string why = traceFile_->WriteError().empty() ? "write failed" : traceFile_->WriteError();
  view_.ShowWarning("the trace file " + image::NativePath(traceFile_->Path()) + " cannot be written (" + why +
                    "); it is closed and the upgrade goes on");
  traceFile_.reset();
}

void HeadlessSession::Stop(int signalNumber) {
  if (exitCode_) return;
  if (confirmation_) confirmation_->Stop();
  if (engine_) {
    try {
      if (engine_->IsRunning()) engine_->StartOrCancel();
    } catch (const std::exception&) {
      engine_->Reset();
    }
  }
  CheckTrace();
  if (traceFile_) {
    traceFile_->Stream() << "# " << StoppedBySignalText(signalNumber) << "\n";
    CheckTrace();
  }
  view_.Error(StoppedBySignalText(signalNumber));
  stopSignal_ = signalNumber;
  End(ExitCodeForSignal(signalNumber), ConsoleOutcome::Cancelled);
}

void HeadlessSession::End(int exitCode, std::optional<ConsoleOutcome> outcome) {
  exitCode_ = exitCode;
  outcome_ = outcome;
  QTimer::singleShot(0, &context_, [this] { Finish(); });
}

std::function<bool()> HeadlessSession::StoppedFunction() const {
  return [&stop = stop_] { return stop.load(std::memory_order_relaxed); };
}

RunHeader HeadlessSession::Header() const {
  RunHeader header;
  header.port = port_.ComNumber();
  header.device = port_.DeviceName();
  header.deviceText = serial::DeviceWithDescription(header.device);
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    RunHeader::Image image;
    image.path = image::ImagePath(options_.imageFolder, kind);
    // A stop meanwhile cuts the digest short: a large image takes seconds.
    if (const std::optional<FileDigest> digest = DigestFile(image.path, StoppedFunction())) {
      image.sha256 = digest->sha256;
    }
    header.images.push_back(std::move(image));
  }
  return header;
}

void HeadlessSession::Finish() {
  const int exitCode = *exitCode_;
  port_.SetTriggerAvail(nullptr);
  port_.Close();
  if (engine_ && engine_->LastReport()) {
    // Closed, the port has sent or dropped for good whatever was still queued.
    engine_->SettleReport();
    report_ = engine_->LastReport();
    report_->confirmation = confirmed_;
  }
  Advise();
  if (!outcome_) outcome_ = report_ ? OutcomeOf(report_->outcome) : ConsoleOutcome::Failed;
  if (!recorder_) {
    SayResult(exitCode);
    return;
  }
  recorder_->Finish(report_ ? &*report_ : nullptr, std::string(OutcomeName(*outcome_)), exitCode);
  AwaitRecord(exitCode, std::chrono::steady_clock::now() +
                            (stop_.load() ? kRecordPatienceAfterStop : kRecordPatience));
}

void HeadlessSession::Advise() {
  if (!report_) return;
  RunFacts facts;
  facts.port = port_.ComNumber();
  facts.device = port_.DeviceName();
  facts.imageFolder = options_.imageFolder;
  facts.imagesMissingFromSearch = !options_.imagesGiven && options_.imagesMissing;
  facts.silentOfSeveral = outcome_ == ConsoleOutcome::NoInstrument;
  for (const Advice& advice : AdviseAfterRun(*report_, facts)) view_.Note(AdviceNote(advice));
}

void HeadlessSession::AwaitRecord(int exitCode, std::chrono::steady_clock::time_point deadline) {
  const std::string& uuid = recorder_->Current().uuid;
  if (!writer_->Settled(uuid)) {
    const auto now = std::chrono::steady_clock::now();
    // A stop while the row is written shortens the wait.
    if (stop_.load()) deadline = std::min(deadline, now + kRecordPatienceAfterStop);
    if (now < deadline) {
      QTimer::singleShot(kRecordPoll, &context_, [this, exitCode, deadline] { AwaitRecord(exitCode, deadline); });
      return;
    }
    writer_->GiveUp(uuid);
  }
  writer_->DeliverWarnings();
  SayResult(exitCode);
}

void HeadlessSession::SayResult(int exitCode) {
  view_.Result(outcome_.value_or(ConsoleOutcome::Failed), exitCode, stopSignal_, report_ ? &*report_ : nullptr);
  if (ended_) ended_(exitCode);
}

}  // namespace qv::console
