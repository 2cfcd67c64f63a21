#include "record/RunRecorder.h"

#include <QDateTime>
#include <QSysInfo>

#include <utility>

#include "record/UserName.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::record {

std::string AreaList(bool application, bool data) {
  if (application && data) return "application,data";
  if (application) return "application";
  return data ? "data" : "";
}

std::string UtcNow() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

RunRecorder::RunRecorder(ServiceRecord& record, std::string frontEnd, LineSource line,
                         ImageSource images, WarningSink warn)
    : record_(record),
      frontEnd_(std::move(frontEnd)),
      line_(std::move(line)),
      images_(std::move(images)),
      warn_(std::move(warn)) {}

RunRecorder::~RunRecorder() { EndDigest(true); }

void RunRecorder::ShowRunning() {
  // A run that is still open (the engine never reported its end) is completed as it stands.
  if (rowOpen_) Finish(run_.outcome, run_.exitCode);
  EndDigest(true);
  ++runNumber_;
  run_ = RunRecord{};
  applicationDone_ = dataDone_ = false;
  started_ = Clock::now();
  run_.startedUtc = UtcNow();
  run_.utilityVersion = QV_VERSION;
  run_.host = QSysInfo::machineHostName().toStdString();
  run_.user = UserName();
  run_.frontEnd = frontEnd_;
  run_.kind = kind_;
  if (line_) {
    const LineFacts line = line_();
    run_.port = line.port;
    run_.device = line.device;
    run_.usbSerialNumber = line.usbSerialNumber;
  }
  if (!record_.IsOpen()) return;
  if (const std::optional<std::int64_t> id = record_.Begin(run_)) {
    run_.id = *id;
    rowOpen_ = true;
  } else {
    Fail(record_.LastError());
  }
}

void RunRecorder::Identified(const qv::InstrumentIdentity& identity) {
  run_.inLoader = identity.inLoader;
  if (!identity.inLoader) {
    run_.identification = identity.reply;
    run_.softwareBefore = VersionText(identity.version);
    run_.chemistryBefore = identity.chemistrySet;
  }
  const bool identifying = kind_ == "identify";
  const bool application = identity.applicationDue && !identity.factoryUpgradeRequired;
  const bool data = identity.dataDue && !identity.factoryUpgradeRequired;
  run_.areasDue = AreaList(application, data);
  // Written at once: a run cut off from here on still says which instrument it met. The
  // images follow when they have been digested.
  if (rowOpen_ && !record_.Update(run_)) {
    rowOpen_ = false;
    Fail(record_.LastError());
  }
  if (!identifying && images_ && (application || data)) StartDigest(application, data);
}

void RunRecorder::StartDigest(bool application, bool data) {
  EndDigest(true);
  digest_ = std::make_unique<Digest>();
  Digest& digest = *digest_;
  digest.due = {application, data};
  const std::uint64_t run = runNumber_;
  digest.worker = std::thread([this, &digest, run, images = images_] {
    const qv::Area areas[] = {qv::Area::Application, qv::Area::Data};
    for (std::size_t i = 0; i < 2; ++i) {
      if (digest.due[i] && !digest.stop.load()) digest.images[i] = images(areas[i], digest.stop);
    }
    if (digest.stop.load()) return;
    QMetaObject::invokeMethod(&context_, [this, run] { DigestDone(run); }, Qt::QueuedConnection);
  });
}

void RunRecorder::DigestDone(std::uint64_t run) {
  if (run != runNumber_ || !digest_) return;
  EndDigest(false);
  if (rowOpen_ && !record_.Update(run_)) {
    rowOpen_ = false;
    Fail(record_.LastError());
  }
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

void RunRecorder::Sent(qv::Area, std::size_t bytes, bool record) {
  run_.bytesSent += static_cast<std::int64_t>(bytes);
  if (record) ++run_.recordsSent;
}

void RunRecorder::AreaProgrammed(qv::Area area) {
  (area == qv::Area::Application ? applicationDone_ : dataDone_) = true;
  run_.areasDone = AreaList(applicationDone_, dataDone_);
}

void RunRecorder::RunEnded(qv::RunOutcome outcome) {
  run_.outcome = std::string(qv::RunOutcomeName(outcome));
  if (completeOnRunEnded_) Finish(run_.outcome, std::nullopt);
}

void RunRecorder::SetSoftwareAfter(std::int32_t version, std::int32_t chemistrySet) {
  run_.softwareAfter = VersionText(version);
  run_.chemistryAfter = chemistrySet;
}

void RunRecorder::Finish(const std::string& outcome, std::optional<int> exitCode) {
  // The run is over: a digest still in progress is not waited for.
  EndDigest(true);
  run_.outcome = outcome;
  run_.exitCode = exitCode;
  run_.endedUtc = UtcNow();
  run_.durationS = std::chrono::duration<double>(Clock::now() - started_).count();
  if (!rowOpen_) return;
  rowOpen_ = false;
  if (!record_.Update(run_)) Fail(record_.LastError());
}

void RunRecorder::Fail(const std::string& why) {
  if (warn_) {
    warn_("the service record " + record_.Path() + " cannot be written (" + why +
          "); the run goes on unrecorded");
  }
}

}  // namespace qv::record
