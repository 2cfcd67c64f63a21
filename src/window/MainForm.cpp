#include "window/MainForm.h"

#include "upgrade/UpgradeViewTee.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/ExceptionDisplay.h"
#include "window/FileFacts.h"
#include "window/ProgramNotes.h"
#include "image/ImageTransfer.h"
#include "serial/PortDiscovery.h"
#include "serial/PortMap.h"
#include "serial/PortSurvey.h"
#include "serial/SerialPlatform.h"
#include "serial/QtImageCheckRunner.h"
#include "serial/QtReplyTimer.h"
#include "upgrade/Advice.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::window {

namespace {

using namespace std::chrono_literals;

constexpr int kClientWidth = 342;
// The Program page's controls take 137 pixels; two lines of notes go below the button, with
// a margin of 4 below them.
constexpr int kNoteLines = 2;
constexpr QRect kNoteGeometry(8, 136, 325, 13 * kNoteLines);
constexpr int kClientHeight = 137 + 29;
constexpr auto kStartDelay = 500ms;
constexpr auto kCommTimerInterval = 500ms;
// Between a message's own text and what the window adds to it.
constexpr const char* kParagraphBreak = "\r\n\r\n";

// A label that underlines its access character without being linked to a control:
// QLabel shows the "&" itself unless it has a buddy.
class AccessKeyLabel final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(),
                          static_cast<int>(alignment()) | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), foregroundRole());
  }
};

// Return and the keypad's Enter press the focused button, as Space does: what a Windows
// technician expects of a focused button. A held key presses it once, not at the keyboard's
// repeat rate, which would start a run and cancel it again.
class PushButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || modifiers != Qt::NoModifier) {
      QPushButton::keyPressEvent(event);
      return;
    }
    event->accept();
    if (!event->isAutoRepeat()) click();
  }
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The window is laid out in pixels for 8-point MS Sans Serif, a narrow font. Elsewhere the
// nearest sans font is taken at the largest size at which the fixed labels still hold
// their texts.
QFont WindowFont() {
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  const QStringList families = QFontDatabase::families();
  for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Arial",
                             "Liberation Sans", "DejaVu Sans Condensed"}) {
    if (families.contains(QLatin1String(family))) {
      font.setFamily(QLatin1String(family));
      break;
    }
  }
  for (int pixels = 11; pixels >= 9; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(QStringLiteral("Serial Port:")) <= 51 &&
        metrics.horizontalAdvance(Text(IdleStatus())) <= 325) {
      break;
    }
  }
  return font;
}

// The installed icon's pictures, built in as a resource (data/icons).
QIcon WindowIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 256}) {
    icon.addFile(QStringLiteral(":/icons/qv5713-upgrade-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

// The sentence that ends a message: its first letter upper case, a full stop after it.
std::string Sentence(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  return text + ".";
}

// What stands behind port n, for its entry in the port list.
std::string PortToolTip(std::uint16_t n) {
  const std::optional<std::string> device = serial::PortDevice(n);
  return device ? serial::DeviceWithDescription(*device) : std::string();
}

// How the window says advice: one paragraph.
std::string AdviceParagraph(const qv::Advice& advice) {
  switch (advice.kind) {
    case qv::AdviceKind::LeftInLoader: return kInLoaderNote;
    // Told with both images in one paragraph (ImageProblems).
    case qv::AdviceKind::ImagesBelong:
    case qv::AdviceKind::ImageRefused: return {};
    case qv::AdviceKind::NoInstrument:
      return "No instrument answered on port " + std::to_string(advice.port) + ".";
    case qv::AdviceKind::OtherPort:
      return "Port " + std::to_string(advice.port) + " is " + serial::DeviceWithDescription(advice.device) +
             ". " + kOtherPortNote;
    case qv::AdviceKind::Permission: break;
  }
  return Sentence(serial::PermissionHint(advice));
}

// The no-port message, and why each port that exists could not be had, as --list-ports
// says it; a device this user may not open adds what to do about it.
std::string NoPortsMessage(const std::vector<serial::PortEntry>& entries) {
  std::string message = serial::kNoPortsMessage;
  std::optional<qv::Advice> permission;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const serial::PortEntry& entry = entries[i];
    message += i == 0 ? "\r\n\r\n" : "\r\n";
    message += "Port " + std::to_string(entry.number) + " (" + entry.device + "): " + serial::StateText(entry);
    if (entry.state == serial::PortState::NoPermission && !permission) {
      permission = qv::AdviseOnRefusedDevice(entry.number, entry.device, serial::DeviceOwnerOf(entry.device));
    }
  }
  if (permission) message += kParagraphBreak + AdviceParagraph(*permission);
  return message;
}

// text laid out in lines of width, at most lines of them: what does not fit ends the last
// one in an ellipsis.
QString FitLines(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList shown;
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const bool last = i + 1 == lines;
    const QString rest = text.mid(line.textStart());
    shown << (last ? QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width)
                   : text.mid(line.textStart(), line.textLength()).trimmed());
    if (last) break;
  }
  layout.endLayout();
  return shown.join(QLatin1Char('\n'));
}

QLabel* MakeLabel(QLabel* label, const char* name, QRect geometry) {
  label->setObjectName(QLatin1String(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

TMainForm::TMainForm(serial::ComPort& serialPort, MessageBoxes& boxes, std::string imageFolder,
                     QWidget* parent)
    : QWidget(parent), SerialPort(serialPort), boxes_(boxes), imageFolder_(imageFolder) {
  BuildWindow();
  replyTimer_ = std::make_unique<serial::QtReplyTimer>(*CommTimer);
  checker_ = std::make_unique<serial::QtImageCheckRunner>();
  engineView_ = std::make_unique<qv::UpgradeViewTee>(*this);
  engine_ = std::make_unique<qv::UpgradeEngine>(SerialPort, *replyTimer_, *engineView_, *checker_,
                                                std::move(imageFolder));
  checker_->SetHandlers(
      [this](std::vector<qv::ImageCheckRunner::Checked> checked) {
        Run([&] { engine_->ImageCheckDone(std::move(checked)); });
      },
      [this](int percent) { Run([&] { engine_->ImageCheckProgress(percent); }); });
  imageLook_ = std::make_unique<serial::QtImageCheckRunner>();
  imageLook_->SetHandlers(
      [this](std::vector<qv::ImageCheckRunner::Checked> checked) { Run([&] { ImagesChecked(checked); }); },
      [](int) {});
  SerialPort.SetTriggerAvail([this](std::uint16_t count) { SerialPortTriggerAvail(count); });
}

TMainForm::~TMainForm() {
  SerialPort.SetTriggerAvail(nullptr);
  StartTimer->stop();
  CommTimer->stop();
}

void TMainForm::BuildWindow() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(Text(Caption()));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(WindowFont());
  setWindowIcon(WindowIcon());

  Notebook = new QStackedWidget(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  Notebook->setGeometry(0, 0, kClientWidth, kClientHeight);

  auto* banner = new QWidget(Notebook);
  banner->setObjectName(QStringLiteral("Banner"));
  auto* program = new QWidget(Notebook);
  program->setObjectName(QStringLiteral("Program"));
  Notebook->addWidget(banner);
  Notebook->addWidget(program);

  StartTimer = new QTimer(this);
  StartTimer->setObjectName(QStringLiteral("StartTimer"));
  StartTimer->setSingleShot(true);
  StartTimer->setInterval(kStartDelay);
  connect(StartTimer, &QTimer::timeout, this, &TMainForm::StartTimerTimer);

  BannerLabel1 = MakeLabel(new QLabel(QStringLiteral("Identifying serial ports..."), banner),
                           "BannerLabel1", QRect(8, 12, 329, 13));

  CommTimer = new QTimer(this);
  CommTimer->setObjectName(QStringLiteral("CommTimer"));
  // A coarse timer may fire 5 % late: 750 ms on the verification window. The reply windows
  // are the instrument's deadlines, so they are kept to the millisecond, as headless does.
  CommTimer->setTimerType(Qt::PreciseTimer);
  CommTimer->setInterval(kCommTimerInterval);
  connect(CommTimer, &QTimer::timeout, this, &TMainForm::CommTimerTimer);

  ProgramStatus = MakeLabel(new QLabel(QStringLiteral("ProgramStatus"), program),
                            "ProgramStatus", QRect(8, 68, 325, 13));

  ProgramProgress = new QProgressBar(program);
  ProgramProgress->setObjectName(QStringLiteral("ProgramProgress"));
  ProgramProgress->setGeometry(8, 84, 325, 13);
  ProgramProgress->setRange(0, 100);
  ProgramProgress->setValue(0);
  ProgramProgress->setTextVisible(false);

  ProgramButton = new PushButton(QStringLiteral("ProgramButton"), program);
  ProgramButton->setObjectName(QStringLiteral("ProgramButton"));
  ProgramButton->setGeometry(133, 104, 75, 25);
  connect(ProgramButton, &QPushButton::clicked, this, &TMainForm::ProgramButtonClick);

  ConnectLabel = MakeLabel(new AccessKeyLabel(QStringLiteral("Serial &Port:"), program),
                           "ConnectLabel", QRect(8, 16, 51, 13));

  ProgramNote = MakeLabel(new QLabel(program), "ProgramNote", kNoteGeometry);
  ProgramNote->setTextFormat(Qt::PlainText);

  PortList = new QComboBox(program);
  PortList->setObjectName(QStringLiteral("PortList"));
  PortList->setGeometry(64, 12, 41, 21);
  PortList->setEditable(false);
  PortList->setToolTip(QStringLiteral("Serial port selection"));
  // activated, not currentIndexChanged: selecting an entry from code must not count as
  // the user's choice.
  connect(PortList, &QComboBox::activated, this, &TMainForm::PortListChange);

  QWidget::setTabOrder(ProgramProgress, ProgramButton);
  QWidget::setTabOrder(ProgramButton, PortList);

  // The window is stored showing the Program page; FormShow turns to the Banner before the
  // window appears.
  Notebook->setCurrentIndex(1);
}

template <typename Handler>
void TMainForm::Run(Handler&& handler) {
  RunHandler(boxes_, std::forward<Handler>(handler));
}

// ---- Handlers ------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  CentreOnScreen();
  frameCentred_ = HasFrame();
  FormShow();
}

// Under X11 the window manager frames the window only after it has been mapped: until then
// its frame is taken for the client area alone, and the window would sit half a title bar
// off the centre. It is centred again, once, as soon as its frame is known.
bool TMainForm::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (shown_ && !frameCentred_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
      case QEvent::UpdateRequest:
        CentreOnceFramed();
        break;
      default:
        break;
    }
  }
  return handled;
}

void TMainForm::CentreOnceFramed() {
  if (HasFrame()) {
    frameCentred_ = true;
    CentreOnScreen();
    return;
  }
  // Some window managers frame a window without telling it. Asked to place the window where
  // it is, they answer with its geometry, and from then on the frame is known.
  QWindow* window = windowHandle();
  if (!frameAsked_ && window != nullptr && window->isExposed()) {
    frameAsked_ = true;
    window->setFramePosition(window->framePosition());
  }
}

bool TMainForm::HasFrame() const { return frameGeometry().size() != size(); }

void TMainForm::CentreOnScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize outer = frameGeometry().size();
  const int left = std::max(0, (area.width() - outer.width()) / 2);
  const int top = std::max(0, (area.height() - outer.height()) / 2);
  move(area.x() + left, area.y() + top);
}

void TMainForm::FormShow() {
  Run([this] {
    Notebook->setCurrentIndex(0);
    StartTimer->start();
    CheckImages();
  });
}

// ---- The images, as the idle page tells of them -----------------------------------------

std::string TMainForm::ImageFolder() const {
  const std::lock_guard<std::mutex> lock(folderMutex_);
  return imageFolder_;
}

void TMainForm::SetImageFolder(std::string folder) {
  const std::lock_guard<std::mutex> lock(folderMutex_);
  imageFolder_ = std::move(folder);
}

void TMainForm::CheckImages() {
  imageLook_->Start(ImageFolder(), {image::ImageKind::Application, image::ImageKind::Data});
}

// The check stops at the first image that fails; the other one is read after it.
void TMainForm::ImagesChecked(const std::vector<qv::ImageCheckRunner::Checked>& checked) {
  const std::string folder = ImageFolder();
  for (const qv::ImageCheckRunner::Checked& one : checked) {
    if (one.result.stopped) return;
    const bool exists = FileExists(image::ImagePath(folder, one.kind));
    imageProblems_.Set(one.kind, ProblemOf(exists, one.result.ok ? image::ImageFault::None : one.result.fault,
                                           one.result.faultLine));
  }
  if (checked.size() == 1 && checked[0].kind == image::ImageKind::Application && !checked[0].result.ok) {
    imageLook_->Start(folder, {image::ImageKind::Data});
  }
  ShowNote();
}

// Whether each image is there now; a file the run refused, with its reason. An image found
// again where it was missing has nothing known against it until it is read.
void TMainForm::LookAtImages(const std::optional<qv::ImageRefusal>& refused) {
  const std::string folder = ImageFolder();
  bool anyThere = false;
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    const std::string path = image::ImagePath(folder, kind);
    const bool exists = FileExists(path);
    anyThere = anyThere || exists;
    if (refused && refused->path == path && refused->fault != image::ImageFault::None) {
      imageProblems_.Set(kind, ProblemOf(exists, refused->fault, refused->line));
    } else if (!exists) {
      imageProblems_.Set(kind, ImageProblem{true, image::ImageFault::None, 0});
    } else if (imageProblems_.Of(kind) && imageProblems_.Of(kind)->missing) {
      imageProblems_.Set(kind, std::nullopt);
    }
  }
  if (findImages_) imagesMissingFromSearch_ = !anyThere;
}

void TMainForm::StartTimerTimer() { Run([this] { DiscoverPorts(); }); }

void TMainForm::DiscoverPorts() {
  StartTimer->stop();

  const std::vector<std::uint16_t> ports = serial::ProbePorts(SerialPort);
  for (std::uint16_t n : ports) {
    PortList->addItem(QString::number(n));
    PortList->setItemData(PortList->count() - 1, Text(PortToolTip(n)), Qt::ToolTipRole);
  }
  if (const auto chosen = serial::OpenFirstListed(SerialPort, ports)) {
    PortList->setCurrentIndex(static_cast<int>(*chosen));
  }

  if (SerialPort.IsOpen()) {
    // The engine's flags are clear from its start; nothing has run on it yet.
    engine_->Reset();
    return;
  }
  boxes_.Error(Caption(), NoPortsMessage(serial::ListPorts(SerialPort)));
  close();
}

void TMainForm::PortListChange() { Run([this] { SwitchPort(); }); }

// Picking the entry of the open port changes nothing. Picking the entry of a port that is
// closed (its device went away, or it could not be opened again) opens it again: with a
// single serial port that is the only way back.
void TMainForm::SwitchPort() {
  const std::uint16_t previous = SerialPort.ComNumber();
  const auto picked = static_cast<std::uint16_t>(PortList->currentText().toInt());
  if (picked == previous && SerialPort.IsOpen()) return;

  SerialPort.Close();
  try {
    SerialPort.SetComNumber(picked);
    SerialPort.Open();
    // Another port, another instrument: what the last run told of its own is no more.
    loaderPort_.reset();
    resultNote_.clear();
    engine_->Reset();
  } catch (...) {
    // Back to the previous port. If that fails too, the failure goes to the exception
    // display and the port stays closed, numbered as before. When the closed port itself
    // was picked, the pick was the attempt to open it again: there is no second one.
    SerialPort.SetComNumber(previous);
    if (picked != previous) SerialPort.Open();
    PortList->setCurrentIndex(PortList->findText(QString::number(previous), Qt::MatchExactly));
    boxes_.Warning(Caption(), kPortNotAvailableMessage);
  }
}

// The title bar's close button and Alt+F4 reach the window as a close event, as a close
// from code does. Mid-erase or mid-transfer they ask first; a signal to the process is not a
// close event and still ends it at once.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (!stopping_ && engine_->IsRunning() && !StopConfirmed(kCloseQuestion)) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

bool TMainForm::StopConfirmed(const char* question) {
  if (asking_) return false;
  if (!engine_->StopLeavesInstrumentIncomplete()) return true;
  asking_ = true;
  bool yes = false;
  Run([&] { yes = boxes_.Question(Caption(), question); });
  asking_ = false;
  return yes;
}

// The port is closed first: what it had not taken by then is dropped, and the report counts
// only what went out.
void TMainForm::FormClose() {
  Run([this] { SerialPort.Close(); });
  imageLook_->Cancel();
  if (!engine_->IsRunning()) return;
  closing_ = true;
  Run([this] {
    engine_->Reset();
    engine_->SettleReport();
  });
}

void TMainForm::CloseOnSignal() {
  stopping_ = true;
  close();
}

void TMainForm::SetRunObserver(qv::UpgradeView* observer) { engineView_->SetObserver(observer); }

// The engine takes the click as Start when it is idle, Cancel while a run goes on. Before the
// first idle form the button still carries its design text "ProgramButton", which a test of
// the caption would have taken for Cancel; the window keeps the engine's reading, since no
// click can come then: from the first show until ConnectResetClick turns to the Program
// page the Banner page covers the button, and without a port the window closes instead.
//
// The second click of a double-click on Start would cancel the run the first one started,
// once "$LDR\r" may have gone out: the instrument would be left in its loader with the
// window idle and silent. A click within the double-click interval of the click that started
// the run is therefore no Cancel; a later one is.
//
// Once the instrument is being erased a Cancel asks first: the focus stays on the button
// during a run, and one stray Return or Space must not leave the instrument without its
// software. The run goes on while the question is open; when it has ended by the answer,
// the click is spent and starts nothing.
void TMainForm::ProgramButtonClick() {
  if (engine_->IsRunning() && startClick_.isValid() &&
      startClick_.elapsed() < QApplication::doubleClickInterval()) {
    return;
  }
  if (engine_->IsRunning() && (!StopConfirmed(kStopQuestion) || !engine_->IsRunning())) return;
  Run([this] {
    if (!engine_->IsRunning()) {
      startClick_.start();
      // The images are looked for again, where they are searched for; the run checks those
      // it needs, and the idle page's own reading of them gives way to it.
      imageLook_->Cancel();
      if (findImages_) {
        try {
          std::string folder = findImages_();
          engine_->SetImageFolder(folder);
          SetImageFolder(std::move(folder));
        } catch (const std::exception&) {
          // The system does not say where the program is: the folder found before stays.
        }
      }
      LookAtImages(std::nullopt);
    }
    engine_->StartOrCancel();
  });
}

void TMainForm::CommTimerTimer() { Run([this] { engine_->ReplyTimedOut(); }); }

void TMainForm::SerialPortTriggerAvail(std::uint16_t count) {
  Run([this, count] { engine_->BytesArrived(count); });
}

// ---- UpgradeView ---------------------------------------------------------------------

// Start: the port choice is closed and the button cancels.
void TMainForm::ShowRunning() {
  ConnectLabel->setEnabled(false);
  PortList->setEnabled(false);
  ProgramButton->setText(QString::fromLatin1(kCancelCaption));
  running_ = true;
  step_.reset();
  identity_.reset();
  estimate_.Clear();
  ShowNote();
}

// The idle form in this order: the Program page, the port choice, then the texts.
void TMainForm::ShowIdle() {
  ShowProgramPage();
  ConnectLabel->setEnabled(true);
  PortList->setEnabled(true);
  ProgramOptionClick();
  running_ = false;
  step_.reset();
  ShowNote();
}

// The Program page is the first page with controls: unless the user has put the focus on
// one of them, it goes where the tab order begins, so that Return or Space starts a run.
void TMainForm::ShowProgramPage() {
  Notebook->setCurrentIndex(1);
  const QWidget* focused = focusWidget();
  if (focused == nullptr || !Notebook->currentWidget()->isAncestorOf(focused)) focusNextChild();
}

void TMainForm::ProgramOptionClick() {
  ProgramStatus->setText(Text(IdleStatus()));
  ProgramButton->setText(QString::fromLatin1(kStartCaption));
  ProgramButton->setEnabled(true);
}

void TMainForm::SetStatus(Step step) {
  ProgramStatus->setText(Text(std::string(StatusText(step))));
  if (!running_) return;
  step_ = step;
  estimate_.EnterStep(step, RunTimeEstimate::Clock::now());
  ShowNote();
}

// A range of 0 to 0 would turn QProgressBar into a busy indicator; an erase that announces
// no steps shows an empty bar instead.
void TMainForm::SetProgress(int position, int maximum) {
  ProgramProgress->setRange(0, std::max(maximum, 1));
  ProgramProgress->setValue(position);
  if (!running_) return;
  estimate_.Progress(position, maximum);
  ShowNote();
}

void TMainForm::Identified(const qv::InstrumentIdentity& identity) {
  identity_ = identity;
  const std::string folder = ImageFolder();
  const DueAreas due{identity.applicationDue && !identity.factoryUpgradeRequired,
                     identity.dataDue && !identity.factoryUpgradeRequired};
  estimate_.Plan(!identity.inLoader, due,
                 due.application ? FileSize(image::ImagePath(folder, image::ImageKind::Application)) : 0,
                 due.data ? FileSize(image::ImagePath(folder, image::ImageKind::Data)) : 0);
  ShowNote();
}

// During a run: the instrument and what the run does, then how far it has come. Between
// runs, most urgent first: an instrument waiting in its loader on this port, what is wrong
// with the images, what the last run did or found.
void TMainForm::ShowNote() {
  const int width = ProgramNote->width();
  const QFontMetrics metrics(ProgramNote->font());
  if (running_) {
    QStringList lines;
    lines << (identity_ ? Text(PlanLine(*identity_)) : QString());
    const bool moving = ProgramProgress->value() > 0 ||
                        (step_ && *step_ != Step::CheckingForInstrument && *step_ != Step::CheckingModel &&
                         *step_ != Step::CheckingChemistrySet && *step_ != Step::SwitchingToProgramMode &&
                         *step_ != Step::Resetting);
    if (moving) {
      const int percent = ProgramProgress->maximum() <= 0
                              ? 0
                              : ProgramProgress->value() * 100 / ProgramProgress->maximum();
      lines << Text(ProgressLine(percent, estimate_.SecondsLeft(RunTimeEstimate::Clock::now())));
    }
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
    ProgramNote->setText(lines.join(QLatin1Char('\n')).trimmed());
    ProgramNote->setToolTip(QString());
    return;
  }
  std::vector<std::string> parts;
  if (loaderPort_ && *loaderPort_ == SerialPort.ComNumber()) parts.push_back(LoaderWaitingNote(*loaderPort_));
  if (const std::string images = imageProblems_.PageText(ImageFolder()); !images.empty()) parts.push_back(images);
  if (!resultNote_.empty()) parts.push_back(resultNote_);
  std::string all;
  for (const std::string& part : parts) all += (all.empty() ? "" : " ") + part;
  ProgramNote->setText(FitLines(Text(all), ProgramNote->font(), width, kNoteLines));
  ProgramNote->setToolTip(Text(all));
}

// A message that ends a run is followed by what to tell after it: the instrument left in
// its loader, where the images belong and why one was refused, the port that gave no answer.
void TMainForm::ShowWarning(const std::string& text) {
  std::string shown = text;
  if (const std::optional<qv::RunOutcome> outcome = engine_->EndingOutcome()) {
    qv::RunReport ending;
    ending.outcome = *outcome;
    ending.leftInLoader = engine_->InstrumentInLoader();
    ending.refusedImage = engine_->RefusedImage();
    if (ending.outcome == qv::RunOutcome::ImageError) LookAtImages(ending.refusedImage);
    for (const std::string& paragraph : AdviceParagraphs(ending)) shown += kParagraphBreak + paragraph;
  }
  boxes_.Warning(Caption(), shown);
}

// What the run leaves for the idle page: an instrument waiting in its loader, what it did or
// found, the images as far as it read them. A Cancel shows no message of its own: what there
// is to tell has a box of its own.
void TMainForm::RunEnded(const qv::RunReport& report) {
  if (closing_) return;
  const std::vector<qv::Advice> advice = qv::AdviseAfterRun(report, qv::RunFacts{});
  const bool inLoader = std::any_of(advice.begin(), advice.end(), [](const qv::Advice& a) {
    return a.kind == qv::AdviceKind::LeftInLoader;
  });
  if (inLoader) {
    loaderPort_ = SerialPort.ComNumber();
  } else {
    loaderPort_.reset();
  }
  resultNote_ = RunResultNote(report, SerialPort.ComNumber());
  // A run that has sent records had read every due image through and found it good.
  const bool imagesPassed = report.outcome == qv::RunOutcome::Succeeded || report.RecordsSent() > 0;
  if (imagesPassed) {
    if (report.due.application) imageProblems_.Set(image::ImageKind::Application, std::nullopt);
    if (report.due.data) imageProblems_.Set(image::ImageKind::Data, std::nullopt);
  }
  ShowNote();
  if (report.outcome != qv::RunOutcome::Cancelled) return;
  std::string text;
  for (const std::string& paragraph : AdviceParagraphs(report)) {
    text += (text.empty() ? "" : kParagraphBreak) + paragraph;
  }
  if (!text.empty()) boxes_.Warning(Caption(), text);
}

std::vector<std::string> TMainForm::AdviceParagraphs(const qv::RunReport& report) const {
  qv::RunFacts facts;
  facts.port = SerialPort.ComNumber();
  facts.device = SerialPort.DeviceName();
  facts.imageFolder = ImageFolder();
  facts.imagesMissingFromSearch = imagesMissingFromSearch_;
  std::vector<std::string> paragraphs;
  // Where the images belong and why one was refused: one paragraph of the window's own,
  // with both images as the window last looked at them.
  bool imagesTold = false;
  const auto tellImages = [&] {
    if (imagesTold) return;
    imagesTold = true;
    if (std::string text = imageProblems_.BoxText(facts.imageFolder); !text.empty()) {
      paragraphs.push_back(std::move(text));
    }
  };
  for (const qv::Advice& advice : qv::AdviseAfterRun(report, facts)) {
    if (advice.kind == qv::AdviceKind::ImagesBelong || advice.kind == qv::AdviceKind::ImageRefused) {
      tellImages();
    } else {
      paragraphs.push_back(AdviceParagraph(advice));
    }
  }
  if (report.outcome == qv::RunOutcome::ImageError) tellImages();
  return paragraphs;
}

void TMainForm::Beep() { QApplication::beep(); }

}  // namespace qv::window
