// The upgrade proper, once the loader is ready: erase and program the application area,
// erase and program the data area, reset. An area whose software is current is skipped.
#include <utility>

#include "upgrade/Protocol.h"
#include "upgrade/UpgradeEngine.h"

namespace qv {

using image::ImageKind;
using image::ImageTransfer;

void UpgradeEngine::StartEraseApplication() {
  if (!due_.application) {
    StartEraseData();
    return;
  }
  EnterStep(UpgradeState::ErasingApplication, Step::ErasingApplication, Progress::Restart,
            protocol::kEraseApplication, protocol::kReplyWindow);
}

void UpgradeEngine::StartEraseData() {
  if (!due_.data) {
    StartReset();
    return;
  }
  EnterStep(UpgradeState::ErasingData, Step::ErasingData, Progress::Restart,
            protocol::kEraseData, protocol::kReplyWindow);
}

void UpgradeEngine::StartReset() {
  EnterStep(UpgradeState::Resetting, Step::Resetting, Progress::Unchanged,
            protocol::kReset, protocol::kReplyWindow);
}

void UpgradeEngine::EraseLine(UpgradeState eraseState) {
  const bool application = eraseState == UpgradeState::ErasingApplication;
  if (replyBuffer_ == protocol::kTick) {
    SetProgressPosition(progressPosition_ + 1);
    replyBuffer_.clear();
  } else if (replyBuffer_ == protocol::kOk) {
    // Only the erase that is still running may go on to its programming step: an "OK" later
    // in the batch that ended it ("Failed", or an earlier "OK") must not start a transfer
    // behind the idle page's back.
    if (state_ != eraseState) return;
    if (application) {
      StartProgramApplication();
    } else {
      StartProgramData();
    }
  } else if (replyBuffer_ == protocol::kFailed) {
    Fail(RunOutcome::InstrumentFailed,
         application ? kEraseApplicationFailed : kEraseDataFailed);
  } else {
    // The step-count line: its first byte, top bit cleared, is the number of ticks to come.
    // A count of 10 would be a line feed on its own, hence the top bit.
    SetProgressMaximum(static_cast<unsigned char>(replyBuffer_.front()) & 0x7F);
    replyBuffer_.clear();
  }
}

void UpgradeEngine::ResettingLine() {
  if (replyBuffer_ == protocol::kOk) FinishSuccess();
}

void UpgradeEngine::StartProgramApplication() { StartProgram(ImageKind::Application); }

void UpgradeEngine::StartProgramData() { StartProgram(ImageKind::Data); }

// Takes over the image file that the check before the erase read and kept open, reads its
// S0 line again from the start and sends the start command. The timer's interval is set
// here; the data event that called this starts it when it finishes.
void UpgradeEngine::StartProgram(ImageKind kind) {
  const bool application = kind == ImageKind::Application;
  view_.SetStatus(application ? Step::ProgrammingApplication : Step::ProgrammingData);
  SetProgressPosition(0);
  SetProgressMaximum(100);

  CloseImageFile();
  endByteSent_ = false;
  transfer_.emplace(kind);
  // Behind the data image's last record the padding is read by the checker, off this thread.
  transfer_->ReadPaddingApart();
  // Each block of the file is compared with what the check read before any frame of it
  // goes out: an image changed since is an error before its first changed frame.
  CheckedImage& checked = application ? checkedApplication_ : checkedData_;
  if (checked.content) transfer_->ExpectContent(*checked.content);
  if (transfer_->Open(std::move(checked.file), imageFolder_) != ImageTransfer::OpenResult::Ok) {
    FailTransfer();
    return;
  }

  state_ = application ? UpgradeState::ProgrammingApplication : UpgradeState::ProgrammingData;
  replyBuffer_.clear();
  timer_.SetInterval(protocol::kRecordWindow);
  link_.PutString(application ? protocol::kProgramApplication : protocol::kProgramData);
}

// On an acknowledgement: reads the next record, shows how much of the file has been read,
// and sends the record's frame or ends the run on an error. The end of an image is the
// caller's, since the two images end differently.
ImageTransfer::StepKind UpgradeEngine::SendNextRecord() {
  const ImageTransfer::StepKind step = transfer_->Advance();
  SetProgressPosition(transfer_->Percent());
  if (step == ImageTransfer::StepKind::Frame) {
    replyBuffer_.clear();
    const std::uint64_t queuedBefore = link_.QueuedCount();
    for (const std::uint8_t byte : transfer_->Frame()) link_.PutChar(byte);
    NoteSent(state_ == UpgradeState::ProgrammingApplication ? Area::Application : Area::Data,
             transfer_->Frame().size(), true, queuedBefore);
  } else if (step == ImageTransfer::StepKind::Error) {
    FailTransfer();
  }
  return step;
}

void UpgradeEngine::FailTransfer() {
  if (transfer_->ContentChanged()) {
    refusedImage_ = ImageProblem{transfer_->Reader().ImageFileName(), image::ImageFault::ContentChanged, 0};
  }
  Fail(RunOutcome::ImageError, transfer_->Message().empty()
                                   ? image::ErrorReadingMessage(transfer_->Reader().ImageFileName())
                                   : transfer_->Message());
}

void UpgradeEngine::ProgrammingApplicationLine() {
  if (replyBuffer_ == protocol::kOk) {
    if (!ImageFileOpen()) {
      // An acknowledgement after the end byte: there is no next record to send.
      Fail(RunOutcome::InstrumentFailed, kProgramApplicationFailed);
      return;
    }
    if (SendNextRecord() == ImageTransfer::StepKind::EndByte) {
      view_.SetStatus(Step::VerifyingApplication);
      replyBuffer_.clear();
      const std::uint64_t queuedBefore = link_.QueuedCount();
      link_.PutChar(protocol::kEndByte);
      NoteSent(Area::Application, 1, false, queuedBefore);
      endByteSent_ = true;
      timer_.SetInterval(protocol::kVerifyWindow);
    }
  } else if (replyBuffer_ == protocol::kChecksumOk && endByteSent_) {
    CloseImageFile();
    report_.done.application = true;
    view_.AreaProgrammed(Area::Application);
    StartEraseData();
  } else {
    // "Checksum OK" before the end byte is no verification of the whole image either.
    Fail(RunOutcome::InstrumentFailed, kProgramApplicationFailed);
  }
}

void UpgradeEngine::ProgrammingDataLine() {
  if (replyBuffer_ != protocol::kOk || !ImageFileOpen()) {
    Fail(RunOutcome::InstrumentFailed, kProgramDataFailed);
    return;
  }
  switch (SendNextRecord()) {
    case ImageTransfer::StepKind::EndByte: {
      // Sections of the data image each end with an S7; reading goes on after it.
      replyBuffer_.clear();
      const std::uint64_t queuedBefore = link_.QueuedCount();
      link_.PutChar(protocol::kEndByte);
      NoteSent(Area::Data, 1, false, queuedBefore);
      break;
    }
    case ImageTransfer::StepKind::EndOfImage:
      FinishDataImage();
      break;
    case ImageTransfer::StepKind::PaddingFollows:
      // The run waits in its step as while the images are checked: no reply window, and
      // nothing read from the port until the padding has been read to its end.
      checkingImages_ = true;
      readingPadding_ = true;
      checkProgressShown_ = false;
      timer_.Stop();
      checker_.FinishTransfer(*transfer_);
      break;
    default:
      break;
  }
}

void UpgradeEngine::FinishDataImage() {
  report_.done.data = true;
  view_.AreaProgrammed(Area::Data);
  StartReset();
}

}  // namespace qv
