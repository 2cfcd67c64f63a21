/*
 * Keeps one RunRecord for the current run and hands a copy to the writer at each step: when the
 * run starts, when it is identified, when its images are digested, and when it is finished.
 * rowOpen_ stops writes once a run is finished. runNumber_ tags each digest, so a result that
 * arrives late from an earlier run is dropped. Images are digested on a worker thread, and
 * EndDigest joins it and copies what it found into run_ on the recorder's thread. Starting a run
 * or a digest, finishing, and destruction each end the current digest first.
 */
#include "record/RunRecorder.h"

#include <QDateTime>
#include <QSysInfo>
#include <QUuid>

#include <utility>

#include "record/UserName.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::record {

// For example, (true, false) gives "application" and (false, false) gives "".
std::string AreaList(bool application, bool data) {
  if (application && data) return "application,data";
  if (application) return "application";
  return data ? "data" : "";
}

std::string UtcNow() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

RunRecorder::RunRecorder(RecordWriter& writer, std::string frontEnd, LineSource line,
                         ImageSource images)
    : writer_(writer),
      frontEnd_(std::move(frontEnd)),
      line_(std::move(line)),
      images_(std::move(images)) {}

// Stops and joins the worker so that it cannot post to this recorder once the recorder is gone.
RunRecorder::~RunRecorder() { EndDigest(true); }

void RunRecorder::ShowRunning() {
  // A run that is still open (the engine never reported its end) is completed as it stands.
  if (rowOpen_) Finish(nullptr, run_.outcome, run_.exitCode);
  // Whatever a digest still running from an earlier run found is thrown away when run_ is reset
  // below.
  EndDigest(true);
  // Bumped before a new digest can start, so a DigestDone already queued for the earlier run sees
  // a different number.
  ++runNumber_;
  run_ = RunRecord{};
  started_ = Clock::now();
  run_.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  run_.startedUtc = UtcNow();
  run_.utilityVersion = QV_VERSION;
  run_.host = QSysInfo::machineHostName().toStdString();
  run_.user = UserName();
  run_.frontEnd = frontEnd_;
  // Taken when the run starts, so a later SetKind only affects the next run.
  run_.kind = kind_;
  if (line_) {
    const LineFacts line = line_();
    run_.port = line.port;
    run_.device = line.device;
    run_.usbSerialNumber = line.usbSerialNumber;
  }
  rowOpen_ = true;
  writer_.Write(run_);
}

void RunRecorder::Identified(const qv::InstrumentIdentity& identity) {
  run_.inLoader = identity.inLoader;
  // When identity.inLoader is set, the identification and the before values are left as they were
  // when the run started.
  if (!identity.inLoader) {
    run_.identification = identity.reply;
    run_.softwareBefore = VersionText(identity.version);
    run_.chemistryBefore = identity.chemistrySet;
  }
  const bool identifying = kind_ == "identify";
  // An area whose identity flags a factory upgrade as required does not count as due.
  const bool application = identity.applicationDue && !identity.factoryUpgradeRequired;
  const bool data = identity.dataDue && !identity.factoryUpgradeRequired;
  run_.areasDue = AreaList(application, data);
  // Written at once: a run cut off from here on still says which instrument it met. The
  // images follow when they have been digested.
  if (rowOpen_) writer_.Write(run_);
  if (!identifying && images_ && (application || data)) StartDigest(application, data);
}

void RunRecorder::StartDigest(bool application, bool data) {
  // Ends any digest from an earlier identification of this run; any image it already finished is
  // kept in run_.
  EndDigest(true);
  digest_ = std::make_unique<Digest>();
  Digest& digest = *digest_;
  digest.due = {application, data};
  const std::uint64_t run = runNumber_;
  // The reference to digest stays valid because EndDigest joins the thread before it resets
  // digest_. images is copied in, so the worker never reads images_.
  digest.worker = std::thread([this, &digest, run, images = images_] {
    const qv::Area areas[] = {qv::Area::Application, qv::Area::Data};
    for (std::size_t i = 0; i < 2; ++i) {
      // stop is checked before each area, and the image source may also give up part way through.
      if (digest.due[i] && !digest.stop.load()) digest.images[i] = images(areas[i], digest.stop);
    }
    // A stopped worker posts nothing: the thread that stopped it joins it and takes the results
    // itself.
    if (digest.stop.load()) return;
    QMetaObject::invokeMethod(&context_, [this, run] { DigestDone(run); }, Qt::QueuedConnection);
  });
}

void RunRecorder::DigestDone(std::uint64_t run) {
  // Drops a result from an earlier run, or one whose digest has already been ended.
  if (run != runNumber_ || !digest_) return;
  EndDigest(false);
  // If the run is already finished, the images stay in run_ but are not written.
  if (rowOpen_) writer_.Write(run_);
}

void RunRecorder::EndDigest(bool stop) {
  if (!digest_) return;
  if (stop) digest_->stop.store(true);
  if (digest_->worker.joinable()) digest_->worker.join();
  // A digest stopped half way may still have finished an area: what it has is kept.
  if (digest_->images[0]) run_.applicationImage = digest_->images[0];
  if (digest_->images[1]) run_.dataImage = digest_->images[1];
  digest_.reset();
}

void RunRecorder::Take(const qv::RunReport& report) {
  run_.outcome = std::string(qv::RunOutcomeName(report.outcome));
  // The identification is replaced only when the report carries one.
  if (report.identification) run_.identification = *report.identification;
  run_.areasDone = AreaList(report.done.application, report.done.data);
  run_.bytesSent = report.BytesSent();
  run_.recordsSent = static_cast<std::int64_t>(report.RecordsSent());
  run_.leftInLoader = report.leftInLoader;
  // The after values are set only when the confirmation found an identity.
  if (report.confirmation && report.confirmation->identity) {
    run_.softwareAfter = VersionText(report.confirmation->identity->version);
    run_.chemistryAfter = report.confirmation->identity->chemistrySet;
  }
}

void RunRecorder::RunEnded(const qv::RunReport& report) {
  Take(report);
  // Without this setting, the report is still taken into run_, and the front end calls Finish
  // later with the exit code.
  if (completeOnRunEnded_) Finish(&report, run_.outcome, std::nullopt);
}

void RunRecorder::Finish(const qv::RunReport* report, const std::string& outcome,
                         std::optional<int> exitCode) {
  // The run is over: a digest still in progress is not waited for.
  EndDigest(true);
  // With no report, run_ keeps whatever earlier calls to Take put there.
  if (report) Take(*report);
  run_.outcome = outcome;
  run_.exitCode = exitCode;
  run_.endedUtc = UtcNow();
  // Measured on the steady clock from ShowRunning, not from the UTC texts.
  run_.durationS = std::chrono::duration<double>(Clock::now() - started_).count();
  // Later calls still update run_, as Current() shows, but write nothing more.
  if (!rowOpen_) return;
  rowOpen_ = false;
  writer_.Write(run_);
}

}  // namespace qv::record
