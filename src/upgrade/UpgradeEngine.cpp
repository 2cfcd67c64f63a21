// The frame of an upgrade run: Start and Cancel, the idle page, the data-event frame that
// collects replies and hands completed ones to the rule of the current step, the reply
// time-out and the endings. The steps themselves live in Identification.cpp and
// EraseProgramReset.cpp.
#include "upgrade/UpgradeEngine.h"

#include <algorithm>
#include <utility>

#include "upgrade/Protocol.h"

namespace qv {

namespace {

// Sets a handler flag for the handler's whole run and clears it on every way out,
// a SerialError thrown by the link included.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// An ending in progress. The first ending of a run decides its outcome: one that runs inside
// another's warning box (a data event the box lets through) comes after it, and the outer
// one puts the idle form back over whatever the inner one showed. The run's end is reported
// when the outermost ending is over, after everything it showed.
class UpgradeEngine::Ending {
 public:
  Ending(UpgradeEngine& engine, RunOutcome outcome) : engine_(engine) {
    ++engine_.endings_;
    if (engine_.runOpen_ && !engine_.outcome_) engine_.outcome_ = outcome;
  }
  ~Ending() {
    if (--engine_.endings_ == 0) engine_.ReportEnd();
  }
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;

 private:
  UpgradeEngine& engine_;
};

UpgradeEngine::UpgradeEngine(SerialLink& link, ReplyTimer& timer, UpgradeView& view,
                             ImageCheckRunner& checker, std::string imageFolder)
    : link_(link),
      timer_(timer),
      view_(view),
      checker_(checker),
      imageFolder_(std::move(imageFolder)) {}

UpgradeEngine::~UpgradeEngine() { CancelImageCheck(); }

bool UpgradeEngine::ImageFileOpen() const {
  return readingPadding_ || (transfer_ && transfer_->IsOpen());
}

bool UpgradeEngine::StopLeavesInstrumentIncomplete() const {
  switch (state_) {
    case UpgradeState::ErasingApplication:
    case UpgradeState::ProgrammingApplication:
    case UpgradeState::ErasingData:
    case UpgradeState::ProgrammingData:
    case UpgradeState::Resetting:
      return true;
    default:
      return false;
  }
}

void UpgradeEngine::CloseImageFile() {
  if (transfer_) transfer_->Close();
}

// Stops reading and the reply timer. Handlers never run in parallel and the warning box is
// application-modal, so no data event or tick is in progress when a click or a port switch
// gets here: there is nothing to wait for, and the flags are clear.
void UpgradeEngine::StopRun() {
  receiveEnabled_ = false;
  timer_.Stop();
}

void UpgradeEngine::StartOrCancel() {
  StopRun();
  link_.FlushOutBuffer();
  link_.FlushInBuffer();
  receiveEnabled_ = true;

  // Start or Cancel by the engine's own state, not by what the button reads.
  if (state_ == UpgradeState::Idle) {
    runOpen_ = true;
    outcome_.reset();
    view_.ShowRunning();
    instrumentInLoader_ = false;
    refusedImage_.reset();
    due_ = DueAreas{};
    report_ = RunReport{};
    ledger_.Clear();
    modelReply_.clear();
    StartCheckForInstrument();
    return;
  }
  // Cancel: ReturnToIdle closes the image file if a transfer has it open.
  const Ending ending(*this, RunOutcome::Cancelled);
  ReturnToIdle();
}

void UpgradeEngine::Reset() {
  StopRun();
  const Ending ending(*this, RunOutcome::Cancelled);
  ReturnToIdle();
}

void UpgradeEngine::EndOnSerialError() {
  StopRun();
  const Ending ending(*this, RunOutcome::SerialError);
  ReturnToIdle();
}

// ---- Endings ----------------------------------------------------------------------------

void UpgradeEngine::ReportEnd() {
  if (!runOpen_ || !outcome_ || state_ != UpgradeState::Idle) return;
  runOpen_ = false;
  lastOutcome_ = std::exchange(outcome_, std::nullopt);
  report_.outcome = *lastOutcome_;
  report_.leftInLoader = instrumentInLoader_;
  report_.refusedImage = refusedImage_;
  report_.sent = ledger_.Settled(link_.AcceptedCount());
  lastReport_ = report_;
  view_.RunEnded(*lastReport_);
}

void UpgradeEngine::SettleReport() {
  if (lastReport_ && !runOpen_) lastReport_->sent = ledger_.Settled(link_.AcceptedCount());
}

void UpgradeEngine::NoteSent(Area area, std::size_t bytes, bool record, std::uint64_t queuedBefore) {
  ledger_.Add(area, bytes, record, queuedBefore, link_.QueuedCount(), link_.AcceptedCount());
  view_.Sent(area, bytes, record);
}

void UpgradeEngine::ReturnToIdle() {
  view_.ShowIdle();
  SetProgressPosition(0);
  receiveEnabled_ = true;
  state_ = UpgradeState::Idle;
  // Whatever ended the run, no image file outlives it, nor a check of the images.
  CancelImageCheck();
  CloseImageFile();
  ReleaseCheckedImages();
}

void UpgradeEngine::FinishSuccess() {
  const Ending ending(*this, RunOutcome::Succeeded);
  instrumentInLoader_ = false;
  view_.Beep();
  ReturnToIdle();
  // In place of the idle status line.
  view_.SetStatus(Step::Succeeded);
}

void UpgradeEngine::Fail(RunOutcome outcome, const std::string& message) {
  const Ending ending(*this, outcome);
  Warn(message);
  ReturnToIdle();
}

void UpgradeEngine::EndOnTimeOut() {
  const Ending ending(*this, RunOutcome::NoConnection);
  CloseImageFile();
  ShowNoConnection();
  ReturnToIdle();
}

// A reply that keeps growing without completing: an instrument that talks but never ends a
// line cannot be told from noise on the line, and must not make the buffer grow forever.
// The run is ended before the message shows, so that events the message box lets through
// find it over and read nothing more.
void UpgradeEngine::EndOnOverflow() {
  const Ending ending(*this, RunOutcome::NoConnection);
  replyBuffer_.clear();
  ReturnToIdle();
  ShowNoConnection();
}

void UpgradeEngine::EndIdentified() {
  const Ending ending(*this, RunOutcome::Identified);
  ReturnToIdle();
}

void UpgradeEngine::ShowNoConnection() { Warn(NoConnectionMessage()); }

void UpgradeEngine::Warn(const std::string& text) { view_.ShowWarning(text); }

void UpgradeEngine::SetProgressPosition(int position) {
  // A progress bar keeps its position within its range.
  progressPosition_ = position < 0 ? 0 : (position > progressMaximum_ ? progressMaximum_ : position);
  view_.SetProgress(progressPosition_, progressMaximum_);
}

void UpgradeEngine::SetProgressMaximum(int maximum) {
  progressMaximum_ = maximum < 0 ? 0 : maximum;
  if (progressPosition_ > progressMaximum_) progressPosition_ = progressMaximum_;
  view_.SetProgress(progressPosition_, progressMaximum_);
}

void UpgradeEngine::EnterStep(UpgradeState state, Step step, Progress progress,
                              std::string_view command, std::chrono::milliseconds window) {
  view_.SetStatus(step);
  if (progress == Progress::Restart) SetProgressPosition(0);
  state_ = state;
  replyBuffer_.clear();
  link_.PutString(command);
  timer_.SetInterval(window);
  timer_.Start();
}

void UpgradeEngine::ReplyTimedOut() {
  FlagScope scope(inTimerHandler_);
  // No reply window runs while the images are checked; a tick already on its way finds none.
  if (checkingImages_) {
    timer_.Stop();
    return;
  }
  switch (state_) {
    case UpgradeState::Idle:
      timer_.Stop();
      break;
    case UpgradeState::SwitchingToProgramMode:
      // The normal way on: the loader has had its time to start. The timer keeps running.
      state_ = UpgradeState::AwaitingLoader;
      replyBuffer_.clear();
      link_.PutString(protocol::kEmptyLine);
      timer_.SetInterval(protocol::kReplyWindow);
      break;
    default:
      if (ReplyWaitingAtTimeOut()) break;
      timer_.Stop();
      EndOnTimeOut();
      break;
  }
}

// A process that was stopped and continued (a suspended session, a debugger) finds its
// reply window run out and the instrument's reply, which came in time, not yet read: the
// tick can come before the data event. The windows are unchanged; only a reply that is
// still incomplete once everything waiting has been read has missed its window.
bool UpgradeEngine::ReplyWaitingAtTimeOut() {
  const std::size_t waiting = link_.ReadWaiting();
  if (waiting == 0) return false;
  const std::uint64_t linesBefore = linesHandled_;
  BytesArrived(static_cast<std::uint16_t>(std::min<std::size_t>(waiting, 0xFFFF)));
  return linesHandled_ != linesBefore || state_ == UpgradeState::Idle;
}

void UpgradeEngine::BytesArrived(std::uint16_t count) {
  if (!receiveEnabled_) return;
  // While the due images are checked the run waits in its step: what arrives stays in the
  // port, and the reply window stays stopped.
  if (checkingImages_) return;
  FlagScope scope(inReceiveHandler_);
  timer_.Stop();

  switch (state_) {
    case UpgradeState::Idle:
      // Left in the port until the next Start discards it; the timer stays stopped.
      return;

    case UpgradeState::SwitchingToProgramMode:
      // Not read: the loader's wait starts again from the last byte.
      break;

    case UpgradeState::ErasingApplication:
    case UpgradeState::ErasingData: {
      // Every line feed completes a line at once. The rest of the chunk stays with the
      // erase rules even after a rule has moved the run on.
      const UpgradeState eraseState = state_;
      const BatchRead batch = ReadReply(count, [this, eraseState](std::uint32_t left) {
        ++linesHandled_;
        EraseLine(eraseState);
        if (state_ == eraseState || state_ == UpgradeState::Idle) return true;
        // The rule has started the next step and sent its command: what is left of this
        // batch arrived before that command and cannot be its reply, not even the start
        // of one ("OK\r" here and "\n" in the next batch would pass for an acknowledgement).
        DropRestOfBatch(left);
        return false;
      });
      if (batch.overflow) EndOnOverflow();
      break;
    }

    default: {
      // One rule per event, and only for an event that ends a line.
      const BatchRead batch = ReadReply(count, [](std::uint32_t) { return true; });
      if (batch.overflow) {
        EndOnOverflow();
      } else if (batch.read > 0 && batch.last == '\n') {
        ApplyLineRule();
      }
      break;
    }
  }

  // Also when a rule has ended the run: the next tick then finds Idle and stops the timer.
  // Not while a rule has started a check of the images: its end starts the next step.
  if (!checkingImages_) timer_.Start();
}

template <typename AtLineFeed>
UpgradeEngine::BatchRead UpgradeEngine::ReadReply(std::uint32_t count, AtLineFeed&& atLineFeed) {
  BatchRead batch;
  // A nested event (while a warning box was open) may have read bytes this event counted:
  // read only what is still there.
  while (batch.read < count && link_.InCount() > 0) {
    batch.last = link_.GetChar();
    ++batch.read;
    report_.answered = true;
    if (state_ == UpgradeState::CheckingModel) modelReply_.push_back(static_cast<char>(batch.last));
    if (batch.last != 0) replyBuffer_.push_back(static_cast<char>(batch.last));
    if (replyBuffer_.size() > protocol::kMaxReplyLength) {
      batch.overflow = true;
      break;
    }
    if (batch.last == '\n' && !atLineFeed(count - batch.read)) break;
  }
  return batch;
}

void UpgradeEngine::DropRestOfBatch(std::uint32_t left) {
  for (; left > 0 && link_.InCount() > 0; --left) link_.GetChar();
}

void UpgradeEngine::ApplyLineRule() {
  ++linesHandled_;
  switch (state_) {
    case UpgradeState::CheckingForInstrument: CheckingForInstrumentLine(); break;
    case UpgradeState::CheckingModel: CheckingModelLine(); break;
    case UpgradeState::CheckingChemistrySet: CheckingChemistrySetLine(); break;
    case UpgradeState::AwaitingLoader: AwaitingLoaderLine(); break;
    case UpgradeState::ProgrammingApplication: ProgrammingApplicationLine(); break;
    case UpgradeState::ProgrammingData: ProgrammingDataLine(); break;
    case UpgradeState::Resetting: ResettingLine(); break;
    default: break;
  }
}

}  // namespace qv
