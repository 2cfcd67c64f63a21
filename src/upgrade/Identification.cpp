// The first steps of a run: does an instrument answer, is it a QV/5713, which application
// version and chemistry set does it carry, and is an upgrade due. An eligible instrument is
// switched into its loader and handed to the erase steps once the loader reports ready.
#include <utility>
#include <vector>

#include "upgrade/Protocol.h"
#include "upgrade/TextToInt.h"
#include "upgrade/UpgradeEngine.h"

namespace qv {

void UpgradeEngine::StartCheckForInstrument() {
  EnterStep(UpgradeState::CheckingForInstrument, Step::CheckingForInstrument, Progress::Restart,
            protocol::kEmptyLine, protocol::kReplyWindow);
}

void UpgradeEngine::StartCheckModel() {
  EnterStep(UpgradeState::CheckingModel, Step::CheckingModel, Progress::Unchanged,
            protocol::kIdentify, protocol::kReplyWindow);
}

void UpgradeEngine::StartCheckChemistrySet() {
  EnterStep(UpgradeState::CheckingChemistrySet, Step::CheckingChemistrySet, Progress::Unchanged, protocol::kChemistrySet, protocol::kReplyWindow);
}

// The instrument waits in its loader only once "$LDR" has left: a line that is gone when
// it is to be sent (the send throws) leaves the instrument in its application.
void UpgradeEngine::StartSwitchToProgramMode() {
  EnterStep(UpgradeState::SwitchingToProgramMode, Step::SwitchingToProgramMode, Progress::Unchanged, protocol::kSwitchToLoader, protocol::kLoaderStartWait);
  instrumentInLoader_ = true;
}

void UpgradeEngine::CheckingForInstrumentLine() {
  if (replyBuffer_ == protocol::kApplicationPrompt) {
    StartCheckModel();
  } else if (replyBuffer_ == protocol::kLoaderReady) {
    // The loader is running already: nothing can be asked, so both areas are due.
    instrumentVersion_ = 0;
    chemistrySetNumber_ = 0;
    instrumentInLoader_ = true;
    due_ = DueFor(instrumentVersion_, chemistrySetNumber_);
    if (ReportIdentity(true)) return;
    CheckDueImages(AfterCheck::EraseApplication);
  }
  // Any other line stays in the buffer; the run ends by the time-out.
}

void UpgradeEngine::CheckingModelLine() {
  // Kept as received whatever it says, for the record of a wrong model too.
  std::string_view received = modelReply_;
  if (received.ends_with('\n')) received.remove_suffix(1);
  if (received.ends_with('\r')) received.remove_suffix(1);
  report_.identification = std::string(received);
  // Any completed line is the identification reply: "QV/5713", then anything, then the
  // version as one digit, a separator and two digits, right before CR LF.
  if (replyBuffer_.substr(0, protocol::kModel.size()) != protocol::kModel) {
    Fail(RunOutcome::WrongModel, kWrongModel);
    return;
  }
  const std::size_t length = replyBuffer_.size();  // at least 8: the model and a line feed
  const std::string_view reply = replyBuffer_;
  const auto major = TextToInt(reply.substr(length - 6, 1));
  const auto minor = TextToInt(reply.substr(length - 4, 2));
  instrumentVersion_ = (major && minor) ? *major * 100 + *minor : 0;
  identification_ = replyBuffer_.substr(0, length - 2);
  StartCheckChemistrySet();
}

void UpgradeEngine::CheckingChemistrySetLine() {
  const std::string_view reply = replyBuffer_;
  const std::string_view number = reply.substr(0, reply.size() >= 2 ? reply.size() - 2 : 0);
  chemistrySetNumber_ = TextToInt(number).value_or(0);
  due_ = DueFor(instrumentVersion_, chemistrySetNumber_);
  if (ReportIdentity(false)) return;

  if (instrumentVersion_ < protocol::kFactoryUpgradeBelow) {
    Fail(RunOutcome::FactoryUpgradeRequired, kFactoryUpgradeRequired);
  } else if (due_.Any()) {
    CheckDueImages(AfterCheck::SwitchToProgramMode);
  } else {
    Fail(RunOutcome::NothingToUpgrade, kNothingToUpgrade);
  }
}

void UpgradeEngine::AwaitingLoaderLine() {
  if (replyBuffer_ == protocol::kLoaderReady) StartEraseApplication();
}

bool UpgradeEngine::ReportIdentity(bool inLoader) {
  InstrumentIdentity identity;
  identity.inLoader = inLoader;
  if (!inLoader) identity.reply = identification_;
  identity.version = instrumentVersion_;
  identity.chemistrySet = chemistrySetNumber_;
  identity.factoryUpgradeRequired = !inLoader && instrumentVersion_ < protocol::kFactoryUpgradeBelow;
  if (!identity.factoryUpgradeRequired) {
    identity.applicationDue = due_.application;
    identity.dataDue = due_.data;
  }
  report_.identity = identity;
  report_.due = DueAreas{identity.applicationDue, identity.dataDue};
  view_.Identified(identity);
  if (!identifyOnly_) return false;
  EndIdentified();
  return true;
}

// An area is erased before its image is sent, so a missing or damaged image found only
// then would leave the instrument without software. Every due image is read through now,
// while the instrument is still untouched, and kept open (shared with other readers, not
// with writers) until its transfer has sent it: nothing can delete, replace or lock it in
// between. The transfer must still find the same bytes.
// A large image takes seconds to read: the checker reads it away from the handlers, so
// that Cancel is acted on at once, and the run waits in its step meanwhile.
void UpgradeEngine::CheckDueImages(AfterCheck next) {
  ReleaseCheckedImages();
  std::vector<Area> due;
  if (due_.application) due.push_back(Area::Application);
  if (due_.data) due.push_back(Area::Data);
  afterCheck_ = next;
  checkingImages_ = true;
  checkProgressShown_ = false;
  timer_.Stop();
  // A checker that checks at once ends the check inside this call.
  checker_.Start(imageFolder_, std::move(due));
}

void UpgradeEngine::ImageCheckDone(std::vector<ImageCheckRunner::Checked> checked) {
  // A check that was stopped has nothing more to say, however late its outcome comes.
  if (!checkingImages_) return;
  checkingImages_ = false;
  if (std::exchange(readingPadding_, false)) {
    if (checked.size() == 1 && checked.front().result.ok) {
      FinishDataImage();
    } else {
      FailTransfer();
    }
    return;
  }
  if (checkProgressShown_) SetProgressPosition(0);
  for (ImageCheckRunner::Checked& image : checked) {
    if (!image.result.ok) {
      refusedImage_ = ImageProblem{image::ImagePath(imageFolder_, image.kind), image.result.fault,
                                   image.result.faultLine};
      Fail(RunOutcome::ImageError,
           image.result.message.empty()
               ? image::ErrorReadingMessage(image::ImagePath(imageFolder_, image.kind))
               : image.result.message);
      return;
    }
    if (image.result.records == 0) {
      view_.ImageWithoutData(image.kind, image::ImagePath(imageFolder_, image.kind));
    }
    CheckedImage& slot =
        image.kind == image::ImageKind::Application ? checkedApplication_ : checkedData_;
    slot.content = std::move(image.result.content);
    slot.file = std::move(image.result.file);
  }
  if (afterCheck_ == AfterCheck::EraseApplication) {
    StartEraseApplication();
  } else {
    StartSwitchToProgramMode();
  }
}

void UpgradeEngine::ImageCheckProgress(int percent) {
  if (!checkingImages_ || readingPadding_) return;
  if (!checkProgressShown_) {
    checkProgressShown_ = true;
    SetProgressMaximum(100);
  }
  SetProgressPosition(percent);
}

void UpgradeEngine::CancelImageCheck() {
  if (!checkingImages_) return;
  checkingImages_ = false;
  readingPadding_ = false;
  checker_.Cancel();
}

void UpgradeEngine::ReleaseCheckedImages() {
  checkedApplication_ = CheckedImage{};
  checkedData_ = CheckedImage{};
}

}  // namespace qv
