// Drives one upgrade run from Start to success or failure. Pure C++: it reaches the port,
// the reply timer and the window only through the interfaces it is given, and it is moved
// on only by its handlers (click, timer tick, data event). Single-threaded: every call on
// the UI thread. Errors of the serial layer leave the handlers as SerialError; the caller
// shows them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/ImageTransfer.h"
#include "upgrade/ReplyTimer.h"
#include "upgrade/SerialLink.h"
#include "upgrade/UpgradeState.h"
#include "upgrade/UpgradeView.h"

namespace qv {

inline constexpr const char* kIdleStatus =
    "Instrument Serial Port Settings: 115200 baud, 8 bits, no parity.";
inline constexpr const char* kStartCaption = "&Start";
inline constexpr const char* kCancelCaption = "&Cancel";
inline constexpr const char* kSuccessStatus = "Programming successful!";

// The no-connection message, its five parts joined.
std::string NoConnectionMessage();

class UpgradeEngine {
 public:
  // imageFolder holds "Application.hex" and "Programs.hex".
  UpgradeEngine(SerialLink& link, ReplyTimer& timer, UpgradeView& view, std::string imageFolder);
  ~UpgradeEngine();
  UpgradeEngine(const UpgradeEngine&) = delete;
  UpgradeEngine& operator=(const UpgradeEngine&) = delete;

  // ---- Handlers ----------------------------------------------------------------------
  // Start when the button reads "&Start", else Cancel.
  void ProgramButtonClick();
  // Stops whatever runs and returns to the idle page; does not touch the port.
  void ConnectResetClick();
  // A tick of the reply timer.
  void CommTimerTimer();
  // The data event: count bytes were waiting when it was raised.
  void SerialPortTriggerAvail(std::uint16_t count);
  // The shell clears the three flags once, before its first ConnectResetClick.
  void ClearFlags();

  // ---- Endings and the idle page (public for the shell and tests) -----------------------
  void ReturnToIdle();
  void ProgramOptionClick();
  void EndUpgrade();
  void FinishSuccess();
  void ShowNoConnection();

  // ---- State, for the shell, the headless front end and tests ----------------------------
  UpgradeState State() const { return state_; }
  bool IsRunning() const { return state_ != UpgradeState::Idle; }
  const std::string& ReplyBuffer() const { return replyBuffer_; }
  std::int32_t InstrumentVersion() const { return instrumentVersion_; }
  std::int32_t ChemistrySetNumber() const { return chemistrySetNumber_; }
  bool ReceiveEnabled() const { return receiveEnabled_; }
  bool InReceiveHandler() const { return inReceiveHandler_; }
  bool InTimerHandler() const { return inTimerHandler_; }
  int ProgressPosition() const { return progressPosition_; }
  int ProgressMaximum() const { return progressMaximum_; }
  // The open image transfer, if a programming step has one open.
  bool ImageFileOpen() const;
  const std::string& ImageFolder() const { return imageFolder_; }

 private:
  // Stop sequence shared by Start, Cancel and ConnectResetClick.
  void StopRun();

  // Identification and eligibility.
  void StartCheckForInstrument();
  void StartCheckModel();
  void StartCheckChemistrySet();
  void StartSwitchToProgramMode();
  void CheckingForInstrumentLine();
  void CheckingModelLine();
  void CheckingChemistrySetLine();
  void AwaitingLoaderLine();
  // Checks every due image before the instrument is touched; false (message shown, run
  // ended) when one would fail its transfer.
  bool CheckDueImages();
  // Closes the files the check kept open and forgets what it read.
  void ReleaseCheckedImages();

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
  void CloseImageFile();

  // Step entry: status, progress position 0 where the step starts its own bar, state,
  // empty reply, command, window, timer started.
  enum class Progress { Unchanged, Restart };
  void EnterStep(UpgradeState state, const char* status, Progress progress,
                 std::string_view command, std::chrono::milliseconds window);
  void ApplyLineRule();
  // Reads and discards up to left bytes of the data event being handled.
  void DropRestOfBatch(std::uint32_t left);
  void EndOnOverflow();
  void SetProgressPosition(int position);
  void SetProgressMaximum(int maximum);
  void Warn(const std::string& text);

  SerialLink& link_;
  ReplyTimer& timer_;
  UpgradeView& view_;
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

  std::optional<image::ImageTransfer> transfer_;
  // The application's end byte has gone out; only now may "Checksum OK" be believed.
  bool endByteSent_ = false;
  // What the check before the erase read of a due image: its content, and the file itself,
  // held open until the image's transfer has ended or the run is over.
  struct CheckedImage {
    std::optional<image::ContentFingerprint> content;
    image::ImageFile file;
  };
  CheckedImage checkedApplication_;
  CheckedImage checkedData_;
};

}  // namespace qv
