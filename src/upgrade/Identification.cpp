// The first steps of a run: does an instrument answer, is it a QV/5713, which application
// version and chemistry set does it carry, and is an upgrade due. An eligible instrument is
// switched into its loader and handed to the erase steps once the loader reports ready.
#include "upgrade/Protocol.h"
#include "upgrade/TextToInt.h"
#include "upgrade/UpgradeEngine.h"

namespace qv {

void UpgradeEngine::StartCheckForInstrument() {
  EnterStep(UpgradeState::CheckingForInstrument, "Checking for instrument...", Progress::Restart,
            protocol::kEmptyLine, protocol::kReplyWindow);
}

void UpgradeEngine::StartCheckModel() {
  EnterStep(UpgradeState::CheckingModel, "Checking instrument model...", Progress::Unchanged,
            protocol::kIdentify,
            protocol::kReplyWindow);
}

void UpgradeEngine::StartCheckChemistrySet() {
  EnterStep(UpgradeState::CheckingChemistrySet, "Checking chemistry set...",
            Progress::Unchanged, protocol::kChemistrySet, protocol::kReplyWindow);
}

void UpgradeEngine::StartSwitchToProgramMode() {
  instrumentInLoader_ = true;
  EnterStep(UpgradeState::SwitchingToProgramMode, "Switching to program mode...",
            Progress::Unchanged, protocol::kSwitchToLoader, protocol::kLoaderStartWait);
}

void UpgradeEngine::CheckingForInstrumentLine() {
  if (replyBuffer_ == protocol::kApplicationPrompt) {
    StartCheckModel();
  } else if (replyBuffer_ == protocol::kLoaderReady) {
    // The loader is running already: nothing can be asked, so both areas are due.
    instrumentVersion_ = 0;
    chemistrySetNumber_ = 0;
    instrumentInLoader_ = true;
    if (ReportIdentity(true)) return;
    if (CheckDueImages()) StartEraseApplication();
  }
  // Any other line stays in the buffer; the run ends by the time-out.
}

void UpgradeEngine::CheckingModelLine() {
  // Any completed line is the identification reply: "QV/5713", then anything, then the
  // version as one digit, a separator and two digits, right before CR LF.
  if (replyBuffer_.substr(0, protocol::kModel.size()) != protocol::kModel) {
    Fail(RunOutcome::WrongModel, "The instrument is not a QV/5713.");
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
  if (ReportIdentity(false)) return;

  if (instrumentVersion_ < protocol::kFactoryUpgradeBelow) {
    Fail(RunOutcome::FactoryUpgradeRequired, "This instrument requires a factory upgrade.");
  } else if (instrumentVersion_ < protocol::kCurrentApplicationVersion ||
             chemistrySetNumber_ < protocol::kCurrentChemistrySet) {
    if (CheckDueImages()) StartSwitchToProgramMode();
  } else {
    Fail(RunOutcome::NothingToUpgrade, "This instrument does not require an upgrade.");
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
    identity.applicationDue = instrumentVersion_ < protocol::kCurrentApplicationVersion;
    identity.dataDue = chemistrySetNumber_ < protocol::kCurrentChemistrySet;
  }
  view_.Identified(identity);
  if (!identifyOnly_) return false;
  EndIdentified();
  return true;
}

// An area is erased before its image is opened, so a missing or damaged image found only
// then would leave the instrument without software. Every due image is read through now,
// while the instrument is still untouched, and the transfer later must find the same bytes.
bool UpgradeEngine::CheckDueImages() {
  checkedApplication_.reset();
  checkedData_.reset();
  const auto check = [this](image::ImageKind kind,
                            std::optional<image::ContentFingerprint>& checked) {
    const image::ImageCheckResult result = image::CheckImageFile(imageFolder_, kind);
    if (!result.ok) {
      Fail(RunOutcome::ImageError, result.message);
      return false;
    }
    checked = result.content;
    return true;
  };
  if (instrumentVersion_ < protocol::kCurrentApplicationVersion &&
      !check(image::ImageKind::Application, checkedApplication_)) {
    return false;
  }
  if (chemistrySetNumber_ < protocol::kCurrentChemistrySet &&
      !check(image::ImageKind::Data, checkedData_)) {
    return false;
  }
  return true;
}

}  // namespace qv
