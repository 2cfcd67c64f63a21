// The one window of the utility: the Banner page while the serial ports are probed, then
// the Program page from which upgrade runs are started. It owns the upgrade engine and is
// its view: from what the engine tells it (running or idle, status, progress, messages) it
// derives the widgets' captions, enabled states and pages. Every handler runs on the UI
// thread and lets no exception out.
//
// Names (the README says why they stay): the class and its controls (Notebook,
// ProgramStatus, ProgramButton, PortList, ...) keep their window's names. A handler is
// named after the control and the event that call it: ...Click for a click (or a call that
// stands for one, as ConnectResetClick after a port has been opened), ...Timer for a tick
// of a timer (StartTimerTimer, CommTimerTimer), SerialPortTriggerAvail for the serial port's
// data-available event, FormShow and FormClose for the window's own events.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/ComPort.h"
#include "window/ImageProblems.h"
#include "window/MessageBoxes.h"
#include "window/RunTimeEstimate.h"
#include "upgrade/ImageCheckRunner.h"
#include "upgrade/RunReport.h"
#include "upgrade/UpgradeView.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace qv {
class UpgradeEngine;
class UpgradeViewTee;
}

namespace qv::serial {
class QtImageCheckRunner;
class QtReplyTimer;
}

namespace qv::window {


inline constexpr const char* kStartCaption = "&Start";
inline constexpr const char* kCancelCaption = "&Cancel";
inline constexpr const char* kPortNotAvailableMessage = "The selected serial port is not available.";
// After the no-connection message, with the port and its device before it.
inline constexpr const char* kOtherPortNote = "Another port can be picked in the Serial Port list.";
// After a message that ends a run with the instrument in its loader, and on its own after a
// Cancel there.
inline constexpr const char* kInLoaderNote =
    "The instrument is waiting in its loader without complete software. Press Start to finish "
    "the upgrade.";
// Asked before Cancel and before closing the window while stopping would leave the
// instrument without complete software.
inline constexpr const char* kStopQuestion =
    "Stopping now leaves the instrument without complete software until the upgrade is run "
    "again.\r\n\r\nStop the upgrade?";
inline constexpr const char* kCloseQuestion =
    "Stopping now leaves the instrument without complete software until the upgrade is run "
    "again.\r\n\r\nStop the upgrade and close the window?";

class TMainForm final : public QWidget, public qv::UpgradeView {
  Q_OBJECT

 public:
  // serialPort and boxes must outlive the window. imageFolder holds the two image files.
  TMainForm(serial::ComPort& serialPort, MessageBoxes& boxes, std::string imageFolder,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Handlers ----------------------------------------------------------------------
  // First show: the Banner page, and port discovery half a second later.
  void FormShow();
  // Probes ports 1 to 8, lists those that exist, opens the first listed one that opens.
  void StartTimerTimer();
  // The user picked an entry of PortList.
  void PortListChange();
  // Every way the window closes: a run going on ends as a Cancel (its report, and the
  // service record's row, completed from what the port took before it closed), and the port
  // is closed.
  void FormClose();
  void ProgramButtonClick();
  void CommTimerTimer();
  void SerialPortTriggerAvail(std::uint16_t count);

  qv::UpgradeEngine& Engine() { return *engine_; }
  // Told everything the engine tells the window, after the window (the service record's
  // recorder); nullptr for none. Must outlive the window or be unset first.
  void SetRunObserver(qv::UpgradeView* observer);
  // The image folder was searched for and holds neither image: a message about an image
  // that cannot be read is followed by where the images belong.
  void SetImagesMissingFromSearch(bool missing) { imagesMissingFromSearch_ = missing; }
  // Where the images are looked for at every Start (the folder was searched for, not
  // given): files put in place after a message are found without a restart. May throw; the
  // folder is then kept.
  void SetImageSearch(std::function<std::string()> find) { findImages_ = std::move(find); }
  // The folder the images are read from now. Any thread.
  std::string ImageFolder() const;
  // A stop signal to the process: the run going on ends, without a question, and the
  // window closes.
  void CloseOnSignal();

  // ---- UpgradeView -------------------------------------------------------------------
  void ShowRunning() override;
  void ShowIdle() override;
  void SetStatus(Step step) override;
  void SetProgress(int position, int maximum) override;
  void ShowWarning(const std::string& text) override;
  void Beep() override;
  // After a Cancel with advice to give (the instrument left in its loader), a box says it.
  void RunEnded(const qv::RunReport& report) override;
  // The instrument and what the run does to it, below the status line until the run ends.
  void Identified(const qv::InstrumentIdentity& identity) override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void CentreOnScreen();
  // Whether the window's frame is known: its outer size differs from the client area's.
  bool HasFrame() const;
  void CentreOnceFramed();
  void DiscoverPorts();
  void SwitchPort();
  // The idle texts of the Program page: the port settings, "&Start", the button enabled.
  void ProgramOptionClick();
  // Page 1, with the focus where its tab order begins unless it is on the page already.
  void ShowProgramPage();
  template <typename Handler>
  void Run(Handler&& handler);
  // Whether the run may be stopped: at once when stopping leaves the instrument's software
  // as it is, else when the user answers Yes to question. No while a question is open.
  bool StopConfirmed(const char* question);
  // What to tell after the run of report, one paragraph of a box each.
  std::vector<std::string> AdviceParagraphs(const qv::RunReport& report) const;
  // Reads both images through on a thread of their own, for the idle page.
  void CheckImages();
  void ImagesChecked(const std::vector<qv::ImageCheckRunner::Checked>& checked);
  // Looks again whether the images are there, with what the run refused (refused) of them.
  void LookAtImages(const std::optional<qv::ImageRefusal>& refused);
  void SetImageFolder(std::string folder);
  // The lines below the status: the run's while it goes, the idle page's between runs.
  void ShowNote();

  QStackedWidget* Notebook = nullptr;
  QTimer* StartTimer = nullptr;
  serial::ComPort& SerialPort;
  QLabel* BannerLabel1 = nullptr;
  QTimer* CommTimer = nullptr;
  QLabel* ProgramStatus = nullptr;
  QProgressBar* ProgramProgress = nullptr;
  QPushButton* ProgramButton = nullptr;
  QLabel* ConnectLabel = nullptr;
  QComboBox* PortList = nullptr;
  // Below the button: what the status line leaves out (ProgramNotes.h), two lines at most;
  // its tip holds all of it.
  QLabel* ProgramNote = nullptr;

  MessageBoxes& boxes_;
  bool shown_ = false;
  // Centred with its frame known; until then a move or a resize may bring the frame.
  bool frameCentred_ = false;
  bool frameAsked_ = false;
  // A question about stopping the run is open.
  bool asking_ = false;
  mutable std::mutex folderMutex_;
  std::string imageFolder_;  // under folderMutex_
  std::function<std::string()> findImages_;
  bool imagesMissingFromSearch_ = false;
  // What is known to be wrong with the images.
  ImageProblems imageProblems_;
  // A run is going on (between ShowRunning and ShowIdle).
  bool running_ = false;
  // The step the run is in; nothing outside a run's steps.
  std::optional<qv::Step> step_;
  std::optional<qv::InstrumentIdentity> identity_;
  RunTimeEstimate estimate_;
  // The port whose instrument the last run there left in its loader.
  std::optional<std::uint16_t> loaderPort_;
  // What the last run did or found, for the idle page.
  std::string resultNote_;
  // The window is closing: a run it ends shows nothing more.
  bool closing_ = false;
  // A stop signal has come: the window closes without asking.
  bool stopping_ = false;
  // When the click that started the current run came.
  QElapsedTimer startClick_;
  std::unique_ptr<serial::QtReplyTimer> replyTimer_;
  // Outlives the engine, which cancels a check in progress when it goes.
  std::unique_ptr<serial::QtImageCheckRunner> checker_;
  // Reads the images for the idle page, apart from the runs' checks.
  std::unique_ptr<serial::QtImageCheckRunner> imageLook_;
  // The window, and the run observer behind it.
  std::unique_ptr<qv::UpgradeViewTee> engineView_;
  std::unique_ptr<qv::UpgradeEngine> engine_;
};

}  // namespace qv::window
