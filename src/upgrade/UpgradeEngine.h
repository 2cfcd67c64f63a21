// Drives one upgrade run from Start to its end. Pure C++: it reaches the port, the reply
// timer and the front end only through the interfaces it is given, and it is moved on only
// by its handlers (click, timer tick, data event). Single-threaded: every call on the UI
// thread. Errors of the serial layer leave the handlers as SerialError; the caller shows
// them. How each run ended is a RunOutcome, told to the view and kept for LastOutcome().
//
// Names. An entry point says what it does: StartOrCancel (start a run, or stop the one
// going on), Reset (stop whatever runs and show the idle form), ReplyTimedOut (a tick of
// the reply timer), BytesArrived (the serial port's data-available event). The window's
// handlers keep its controls' names (ProgramButtonClick, CommTimerTimer, ...) and forward.
// Each step is entered by Start<Step> and is then in the state <Step>ing. Every text the
// engine shows is in UpgradeTexts.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/ImageTransfer.h"
#include "upgrade/DueAreas.h"
#include "upgrade/ImageCheckRunner.h"
#include "upgrade/ReplyTimer.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/RunReport.h"
#include "upgrade/SentLedger.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeState.h"
#include "upgrade/UpgradeView.h"

namespace qv {

class UpgradeEngine {
 public:
  // imageFolder holds "Application.hex" and "Programs.hex"; the checker reads the due images
  // before anything is erased, and must outlive the engine. The engine starts idle, with its
  // three flags clear and nothing shown; Reset shows the idle form.
  UpgradeEngine(SerialLink& link, ReplyTimer& timer, UpgradeView& view, ImageCheckRunner& checker,
                std::string imageFolder);
  ~UpgradeEngine();
  UpgradeEngine(const UpgradeEngine&) = delete;
  UpgradeEngine& operator=(const UpgradeEngine&) = delete;

  // ---- Handlers ----------------------------------------------------------------------
  // Starts a run when none is going on, else cancels it.
  void StartOrCancel();
  // Stops whatever runs and shows the idle form; does not touch the port. A run stopped
  // so ends as Cancelled.
  void Reset();
  // A tick of the reply timer.
  void ReplyTimedOut();
  // The data event: count bytes were waiting when it was raised.
  void BytesArrived(std::uint16_t count);
  // The check of the due images has ended (the checker's done handler). Dropped when the
  // run was stopped meanwhile.
  void ImageCheckDone(std::vector<ImageCheckRunner::Checked> checked);
  // How far that check has come (the checker's progress handler), 0..100.
  void ImageCheckProgress(int percent);
  // For a front end that gives a run up once a SerialError has left one of the handlers
  // (the headless front end does; the window shows the error and lets the run go on to its
  // reply window): stops as Reset does, and a run in progress ends as
  // SerialError.
  void EndOnSerialError();
  // Identification only (--identify): a run stops once it knows what an upgrade would do,
  // reports it (UpgradeView::Identified) and ends as Identified; it never switches the
  // instrument to its loader, checks no image and shows no message for an instrument that
  // needs no upgrade or a factory upgrade. A wrong model and a silent line end as usual.
  void SetIdentifyOnly(bool identifyOnly) { identifyOnly_ = identifyOnly; }
  // The folder the images are read from by the runs that start from now on (a front end
  // that looks for the images again at every Start).
  void SetImageFolder(std::string imageFolder) { imageFolder_ = std::move(imageFolder); }

  // ---- State, for the shell, the headless front end and tests ----------------------------
  UpgradeState State() const { return state_; }
  bool IsRunning() const { return state_ != UpgradeState::Idle; }
  // How the last run that has ended ended; nothing before the first one has.
  std::optional<RunOutcome> LastOutcome() const { return lastOutcome_; }
  // The report of the last run that has ended (UpgradeView::RunEnded had it too).
  const std::optional<RunReport>& LastReport() const { return lastReport_; }
  // Counts what the last run sent again, against what the port's driver has taken by now:
  // for a front end that closes the port after the run, when whatever was still queued has
  // either gone or been dropped for good.
  void SettleReport();
  const std::string& ReplyBuffer() const { return replyBuffer_; }
  std::int32_t InstrumentVersion() const { return instrumentVersion_; }
  std::int32_t ChemistrySetNumber() const { return chemistrySetNumber_; }
  bool ReceiveEnabled() const { return receiveEnabled_; }
  bool InReceiveHandler() const { return inReceiveHandler_; }
  bool InTimerHandler() const { return inTimerHandler_; }
  int ProgressPosition() const { return progressPosition_; }
  int ProgressMaximum() const { return progressMaximum_; }
  // Whether the instrument has been left in its loader by this run: "$LDR\r" went out, or
  // the loader was found running, and no reset has been acknowledged since. Cleared when a
  // run starts.
  bool InstrumentInLoader() const { return instrumentInLoader_; }
  // The image the check of this run refused, or that its transfer found changed since the
  // check (ImageFault::ContentChanged), and why (the fault and its line): what its message
  // ("Error reading ...") leaves out. Cleared when a run starts.
  using ImageProblem = ImageRefusal;
  const std::optional<ImageProblem>& RefusedImage() const { return refusedImage_; }
  // Whether stopping the run now leaves the instrument without complete software: from the
  // moment the first erase command goes out until the reset has been answered. Before that
  // the instrument still holds its software; after it the run is over.
  bool StopLeavesInstrumentIncomplete() const;
  // How the run ends, once one of its endings has decided it and until the end has been
  // reported (UpgradeView::RunEnded); nothing otherwise. A message shown by an ending can
  // be told by it.
  std::optional<RunOutcome> EndingOutcome() const { return outcome_; }
  // The due images are being checked: the run waits in its step, with no reply window
  // running, and reads nothing until the check has ended.
  bool CheckingImages() const { return checkingImages_; }
  // The open image transfer, if a programming step has one open (the checker reading its
  // padding included).
  bool ImageFileOpen() const;

 private:
  class Ending;

  // Stop sequence shared by Start, Cancel and Reset.
  void StopRun();

  // ---- Endings: each takes the run back to the idle form ---------------------------------
  // The idle form, state Idle, the image file closed. Leaves the timer and the reply alone.
  void ReturnToIdle();
  void FinishSuccess();
  // A message, then the idle form.
  void Fail(RunOutcome outcome, const std::string& message);
  // A reply window ran out.
  void EndOnTimeOut();
  void EndOnOverflow();
  // An identification-only run has found what it asked.
  void EndIdentified();
  void ShowNoConnection();
  // Tells the view how the run ended, once the outermost ending in progress is over.
  void ReportEnd();

  // Identification and eligibility.
  void StartCheckForInstrument();
  void StartCheckModel();
  void StartCheckChemistrySet();
  void StartSwitchToProgramMode();
  void CheckingForInstrumentLine();
  void CheckingModelLine();
  void CheckingChemistrySetLine();
  void AwaitingLoaderLine();
  // Checks every due image before the instrument is touched, then goes on with next; a
  // failing image ends the run with its message instead.
  enum class AfterCheck { SwitchToProgramMode, EraseApplication };
  void CheckDueImages(AfterCheck next);
  // Stops a check in progress; its outcome, should it still come, is dropped.
  void CancelImageCheck();
  // Closes the files the check kept open and forgets what it read.
  void ReleaseCheckedImages();
  // Tells the view what identification found; true when the run is to end here
  // (identification only), which it then has done.
  bool ReportIdentity(bool inLoader);

  // Erase, program and reset.
  void StartEraseApplication();
  void StartEraseData();
  void StartReset();
  // The erase rule of eraseState, for every line feed read while erasing.
  void EraseLine(UpgradeState eraseState);
  void ResettingLine();
  void StartProgramApplication();
  void StartProgramData();
  void StartProgram(image::ImageKind kind);
  void ProgrammingApplicationLine();
  void ProgrammingDataLine();
  image::ImageTransfer::StepKind SendNextRecord();
  // The open transfer has failed: its message, and the reason when the file changed.
  void FailTransfer();
  // The data image has been sent whole: the reset follows.
  void FinishDataImage();
  void CloseImageFile();

  // Step entry: status, progress position 0 where the step starts its own bar, state,
  // empty reply, command, window, timer started.
  enum class Progress { Unchanged, Restart };
  void EnterStep(UpgradeState state, Step step, Progress progress,
                 std::string_view command, std::chrono::milliseconds window);
  void ApplyLineRule();
  // When a reply window runs out: reads what has arrived meanwhile as a data event would;
  // true when that completed a reply (or ended the run), so that the window has not run out.
  bool ReplyWaitingAtTimeOut();
  // What ReadReply took of a data event.
  struct BatchRead {
    std::uint32_t read = 0;
    std::uint8_t last = 0;
    bool overflow = false;  // the reply grew past its limit; reading stopped there
  };
  // Reads up to count bytes of a data event into the reply (a NUL is never kept), as long as
  // the port still holds them. After each line feed, atLineFeed(bytes of the event left)
  // decides whether to read on.
  template <typename AtLineFeed>
  BatchRead ReadReply(std::uint32_t count, AtLineFeed&& atLineFeed);
  // Reads and discards up to left bytes of the data event being handled.
  void DropRestOfBatch(std::uint32_t left);
  // A frame or an end byte of area has been queued, from the port's queued count before.
  void NoteSent(Area area, std::size_t bytes, bool record, std::uint64_t queuedBefore);
  void SetProgressPosition(int position);
  void SetProgressMaximum(int maximum);
  void Warn(const std::string& text);

  SerialLink& link_;
  ReplyTimer& timer_;
  UpgradeView& view_;
  ImageCheckRunner& checker_;
  std::string imageFolder_;

  UpgradeState state_ = UpgradeState::Idle;
  std::string replyBuffer_;
  std::int32_t instrumentVersion_ = 0;
  std::int32_t chemistrySetNumber_ = 0;
  bool receiveEnabled_ = false;
  bool inReceiveHandler_ = false;
  bool inTimerHandler_ = false;
  int progressPosition_ = 0;
  int progressMaximum_ = 100;
  // Counts the reply lines handed to a line rule.
  std::uint64_t linesHandled_ = 0;

  // A run has started and its end has not been reported yet.
  bool runOpen_ = false;
  // How the open run ends, once an ending has decided it.
  std::optional<RunOutcome> outcome_;
  std::optional<RunOutcome> lastOutcome_;
  // The open run's account, handed over when it ends.
  RunReport report_;
  std::optional<RunReport> lastReport_;
  SentLedger ledger_;
  // Every byte read while the model is asked, a NUL included: the reply as received.
  std::string modelReply_;
  // Endings in progress: more than one when an ending runs inside another's warning box.
  int endings_ = 0;

  std::optional<image::ImageTransfer> transfer_;
  // The application's end byte has gone out; only now may "Checksum OK" be believed.
  bool endByteSent_ = false;
  bool instrumentInLoader_ = false;
  std::optional<ImageProblem> refusedImage_;
  bool identifyOnly_ = false;
  // Decided when identification ends; the image check and both erase steps follow it.
  DueAreas due_;
  std::string identification_;
  // What the check before the erase read of a due image: its content, and the file itself,
  // held open until the image's transfer has ended or the run is over.
  struct CheckedImage {
    std::optional<image::ContentFingerprint> content;
    image::ImageFile file;
  };
  CheckedImage checkedApplication_;
  CheckedImage checkedData_;
  bool checkingImages_ = false;
  // The checker reads the padding behind the data image's last record (checkingImages_ is
  // set too): the transfer is the checker's until it reports or is cancelled.
  bool readingPadding_ = false;
  AfterCheck afterCheck_ = AfterCheck::SwitchToProgramMode;
  // The check has shown its progress on the bar, which goes back to 0 when it ends.
  bool checkProgressShown_ = false;
};

}  // namespace qv
