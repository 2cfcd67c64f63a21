// The main window over a scripted serial port and recorded message boxes: its layout,
// start-up with port discovery, the switch of port, closing, the wiring of the upgrade
// engine's events, and the exception display at every handler's boundary.
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "AppTestSupport.h"
#include "ScratchFolder.h"
#include "SmallImage.h"
#include "serial/SerialPlatform.h"
#include "window/MainForm.h"
#include "window/ProgramNotes.h"
#include "EngineFakes.h"
#include "image/ImageTransfer.h"
#include "upgrade/Advice.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::test {
namespace {

using Device = FakeComPort::Device;
using Box = FakeMessageBoxes::Box;

// The exception display titles its box with the test executable's name.
constexpr const char* kApplicationTitle = "window_tests";

class MainFormTest : public ::testing::Test {
 protected:
  void Create() { form = std::make_unique<window::TMainForm>(port, boxes, "/nonexistent/images"); }

  // The window as the user first gets it: shown, and the ports discovered.
  void StartUp() {
    Create();
    form->show();
    form->StartTimerTimer();
  }

  template <typename Widget>
  Widget* Child(const char* name) const {
    auto* widget = form->findChild<Widget*>(QLatin1String(name));
    if (widget == nullptr) ADD_FAILURE() << "no child " << name;
    return widget;
  }

  QString CurrentPage() const { return Child<QStackedWidget>("Notebook")->currentWidget()->objectName(); }
  QString Status() const { return Child<QLabel>("ProgramStatus")->text(); }
  QString Caption() const { return Child<QPushButton>("ProgramButton")->text(); }
  QString Selected() const { return Child<QComboBox>("PortList")->currentText(); }
  // The notes below the status: as shown (two lines at most), and whole (the label's tip,
  // between runs).
  std::string Note() const { return Child<QLabel>("ProgramNote")->text().toStdString(); }
  std::string WholeNote() const { return Child<QLabel>("ProgramNote")->toolTip().toStdString(); }

  QStringList Entries() const {
    QStringList entries;
    const auto* list = Child<QComboBox>("PortList");
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
  }

  // The user picks an entry of the port list.
  void Pick(const QString& entry) {
    auto* list = Child<QComboBox>("PortList");
    const int index = list->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    list->setCurrentIndex(index);
    form->PortListChange();
  }

  // The window as the active one, as the user's keyboard reaches it.
  void Activate() {
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  void ExpectIdleProgramPage() const {
    EXPECT_EQ(CurrentPage(), "Program");
    EXPECT_EQ(Status(), QString::fromStdString(qv::IdleStatus()));
    EXPECT_EQ(Caption(), "&Start");
    EXPECT_TRUE(Child<QPushButton>("ProgramButton")->isEnabled());
    EXPECT_EQ(Child<QProgressBar>("ProgramProgress")->value(), 0);
    EXPECT_TRUE(Child<QLabel>("ConnectLabel")->isEnabled());
    EXPECT_TRUE(Child<QComboBox>("PortList")->isEnabled());
    EXPECT_EQ(form->Engine().State(), UpgradeState::Idle);
    EXPECT_TRUE(form->Engine().ReceiveEnabled());
  }

  FakeComPort port;
  FakeMessageBoxes boxes;
  std::unique_ptr<window::TMainForm> form;
};

// ---- The window description ----------------------------------------------------------

// The window's own layout, 342 by 137, and two lines of notes below it.
constexpr QSize kClientSize(342, 137 + 29);

TEST_F(MainFormTest, WindowIsFixedSizeWithCaptionAndMinimiseOnly) {
  Create();
  EXPECT_EQ(form->windowTitle(), "QV/5713 Software Upgrade 2.24");
  EXPECT_EQ(form->size(), kClientSize);
  EXPECT_EQ(form->minimumSize(), kClientSize);
  EXPECT_EQ(form->maximumSize(), kClientSize);
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(form->windowIcon().isNull());
}

TEST_F(MainFormTest, WindowIconIsTheInstalledIconBuiltIn) {
  // A resource of a static library is easily lost at link time; the icon is then empty.
  Create();
  const QImage icon = form->windowIcon().pixmap(QSize(32, 32)).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon, QImage(QStringLiteral(":/icons/qv5713-upgrade-32.png")).convertToFormat(icon.format()));
  EXPECT_EQ(icon.pixelColor(16, 27), QColor(0x1f, 0x4e, 0x8c)) << "the icon's blue";
  EXPECT_EQ(icon.pixelColor(16, 16), QColor(Qt::white)) << "the arrow";
}

TEST_F(MainFormTest, NotebookFillsTheWindowWithBannerAndProgramPages) {
  Create();
  auto* notebook = Child<QStackedWidget>("Notebook");
  EXPECT_EQ(notebook->geometry(), QRect(QPoint(0, 0), kClientSize));
  ASSERT_EQ(notebook->count(), 2);
  EXPECT_EQ(notebook->widget(0)->objectName(), "Banner");
  EXPECT_EQ(notebook->widget(1)->objectName(), "Program");
}

TEST_F(MainFormTest, ControlsSitOnTheirPagesWithTheirDesignTexts) {
  Create();
  struct Control {
    const char* name;
    const char* page;
    QRect geometry;
    QString text;
  };
  const Control controls[] = {
      {"BannerLabel1", "Banner", {8, 12, 329, 13}, "Identifying serial ports..."},
      {"ConnectLabel", "Program", {8, 16, 51, 13}, "Serial &Port:"},
      {"PortList", "Program", {64, 12, 41, 21}, ""},
      {"ProgramStatus", "Program", {8, 68, 325, 13}, "ProgramStatus"},
      {"ProgramProgress", "Program", {8, 84, 325, 13}, ""},
      {"ProgramButton", "Program", {133, 104, 75, 25}, "ProgramButton"},
      {"ProgramNote", "Program", {8, 136, 325, 26}, ""},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    auto* widget = Child<QWidget>(control.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), control.page);
    EXPECT_EQ(widget->geometry(), control.geometry);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), control.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), control.text);
    }
  }
}

TEST_F(MainFormTest, PortListIsAPickOnlyListWithItsHint) {
  Create();
  auto* list = Child<QComboBox>("PortList");
  EXPECT_FALSE(list->isEditable());
  EXPECT_EQ(list->toolTip(), "Serial port selection");
  EXPECT_EQ(list->count(), 0);
  auto* progress = Child<QProgressBar>("ProgramProgress");
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 100);
}

TEST_F(MainFormTest, TabGoesFromTheButtonToThePortListAndBack) {
  port.devices = {{1, Device::Free}};
  StartUp();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* button = Child<QPushButton>("ProgramButton");
  auto* list = Child<QComboBox>("PortList");
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), list);
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), button);
  EXPECT_EQ(Child<QProgressBar>("ProgramProgress")->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainFormTest, TheProgramPageShowsWithTheFocusOnTheButton) {
  port.devices = {{1, Device::Free}};
  StartUp();
  auto* button = Child<QPushButton>("ProgramButton");
  EXPECT_EQ(form->focusWidget(), button);
  Activate();
  EXPECT_EQ(QApplication::focusWidget(), button);
}

TEST_F(MainFormTest, AFocusTheUserGaveThePortListStaysThereAfterASwitch) {
  port.devices = {{1, Device::Free}, {2, Device::Free}};
  StartUp();
  Activate();
  auto* list = Child<QComboBox>("PortList");
  list->setFocus();
  Pick("2");
  ASSERT_EQ(port.ComNumber(), 2);
  EXPECT_EQ(QApplication::focusWidget(), list);
}

// Every key a technician may press on the focused button starts a run, and the same key
// cancels it once the double-click interval has passed.
TEST_F(MainFormTest, ReturnEnterSpaceAndAltSPressTheFocusedButton) {
  port.devices = {{1, Device::Free}};
  StartUp();
  Activate();
  auto* button = Child<QPushButton>("ProgramButton");
  ASSERT_EQ(QApplication::focusWidget(), button);
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {{"Return", Qt::Key_Return, Qt::NoModifier},
                      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                      {"Space", Qt::Key_Space, Qt::NoModifier},
                      {"Alt+S", Qt::Key_S, Qt::AltModifier}};
  for (const Key& key : keys) {
    SCOPED_TRACE(key.name);
    port.sent.clear();
    QTest::keyClick(button, key.key, key.modifiers);
    // An access key animates the press: the click comes a moment later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Engine().IsRunning(); }, 1000));
    EXPECT_EQ(port.sent, "\r\n");
    EXPECT_EQ(Caption(), "&Cancel");
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // Cancel has the access key C.
    QTest::keyClick(button, key.key == Qt::Key_S ? Qt::Key_C : key.key, key.modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Engine().IsRunning(); }, 1000));
    ExpectIdleProgramPage();
  }
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainFormTest, AHeldReturnKeyPressesTheButtonOnce) {
  port.devices = {{1, Device::Free}};
  StartUp();
  Activate();
  auto* button = Child<QPushButton>("ProgramButton");
  QTest::keyPress(button, Qt::Key_Return);
  ASSERT_TRUE(form->Engine().IsRunning());
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  // What the keyboard sends while the key stays down.
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                     /*autorep=*/true);
    QApplication::sendEvent(button, &repeat);
  }
  QTest::keyRelease(button, Qt::Key_Return);
  EXPECT_TRUE(form->Engine().IsRunning());
  EXPECT_EQ(Caption(), "&Cancel");
  EXPECT_EQ(port.sent, "\r\n");
}

TEST_F(MainFormTest, TimersAreStoppedUntilShown) {
  Create();
  auto* startTimer = Child<QTimer>("StartTimer");
  auto* commTimer = Child<QTimer>("CommTimer");
  EXPECT_FALSE(startTimer->isActive());
  EXPECT_TRUE(startTimer->isSingleShot());
  EXPECT_EQ(startTimer->interval(), 500);
  EXPECT_FALSE(commTimer->isActive());
  EXPECT_FALSE(commTimer->isSingleShot());
  EXPECT_EQ(commTimer->interval(), 500);
}

TEST_F(MainFormTest, LongestStatusTextFitsItsLabel) {
  Create();
  for (const char* name : {"ProgramStatus", "ConnectLabel", "BannerLabel1"}) {
    auto* label = Child<QLabel>(name);
    const QString text = std::string_view(name) == "ProgramStatus"
                             ? QString::fromStdString(qv::IdleStatus())
                             : QString(label->text()).remove(QLatin1Char('&'));
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(text), label->width()) << name;
  }
}

TEST_F(MainFormTest, FirstShowCentresTheWindowAndShowsTheBanner) {
  port.devices = {{1, Device::Free}};
  Create();
  form->show();
  const QRect screen = form->screen()->geometry();
  const QRect frame = form->frameGeometry();
  EXPECT_EQ(frame.left() - screen.left(), std::max(0, (screen.width() - frame.width()) / 2));
  EXPECT_EQ(frame.top() - screen.top(), std::max(0, (screen.height() - frame.height()) / 2));
  EXPECT_EQ(CurrentPage(), "Banner");
  EXPECT_TRUE(Child<QTimer>("StartTimer")->isActive());
  EXPECT_TRUE(port.openAttempts.empty());
}

// Under X11 the window manager frames the window only after it has been mapped, so the frame
// is known only then. Runs where there is such a manager: tests/support/on_x11.sh.
TEST_F(MainFormTest, TheFrameIsCentredOnceTheWindowManagerHasFramedIt) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    GTEST_SKIP() << "needs an X display with a window manager (tests/support/on_x11.sh)";
  }
  port.devices = {{1, Device::Free}};
  Create();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->frameGeometry().size() != form->size(); }, 3000))
      << "the window was never framed";
  const QRect screen = form->screen()->geometry();
  const auto centred = [&] {
    const QRect frame = form->frameGeometry();
    return frame.left() - screen.left() == std::max(0, (screen.width() - frame.width()) / 2) &&
           frame.top() - screen.top() == std::max(0, (screen.height() - frame.height()) / 2);
  };
  EXPECT_TRUE(QTest::qWaitFor(centred, 3000))
      << "frame at " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " size "
      << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " on a screen of "
      << screen.width() << "x" << screen.height();
}

// The real start-up tick, and what the user sees on the way: the Banner, then the idle
// Program page, never the design texts of the status line and the button.
TEST_F(MainFormTest, StartTimerTickLeadsToTheIdleProgramPageWithoutDesignTexts) {
  port.devices = {{1, Device::Free}};
  Create();
  QStringList painted;
  struct PaintRecorder : QObject {
    QStringList* painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        if (auto* label = qobject_cast<QLabel*>(watched)) *painted << label->text();
        if (auto* button = qobject_cast<QPushButton*>(watched)) *painted << button->text();
      }
      return false;
    }
  } recorder;
  recorder.painted = &painted;
  for (const char* name : {"BannerLabel1", "ProgramStatus", "ProgramButton"}) {
    Child<QWidget>(name)->installEventFilter(&recorder);
  }

  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentPage() == "Program"; }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return painted.contains("&Start"); }, 1000));

  ExpectIdleProgramPage();
  EXPECT_TRUE(painted.contains("Identifying serial ports...")) << painted.join('|').toStdString();
  EXPECT_TRUE(painted.contains(QString::fromStdString(qv::IdleStatus()))) << painted.join('|').toStdString();
  EXPECT_FALSE(painted.contains("ProgramStatus")) << painted.join('|').toStdString();
  EXPECT_FALSE(painted.contains("ProgramButton")) << painted.join('|').toStdString();
  EXPECT_FALSE(Child<QTimer>("StartTimer")->isActive());
}

// ---- Port discovery ------------------------------------------------------------------

struct DiscoveryCase {
  const char* name;
  std::map<int, Device> devices;
  QStringList listed;
  int opened;  // 0: no port opens
  // Without a port, what the box adds to "No serial ports are available.": why each port
  // that exists could not be had.
  std::string reasons = {};
};

// How the no-port box names port n: its number, its device (every port points nowhere
// during the tests), and why it could not be had.
std::string Refused(int n, const std::string& why) {
  return "Port " + std::to_string(n) + " (" + NowherePath(n) + "): " + why;
}

class DiscoveryTest : public MainFormTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, ListsExistingPortsAndOpensTheFirstFreeOne) {
  const DiscoveryCase& c = GetParam();
  port.devices = c.devices;
  std::vector<QString> pagesDuringBoxes;
  boxes.onShow = [&](const Box&) { pagesDuringBoxes.push_back(CurrentPage()); };
  StartUp();

  EXPECT_EQ(Entries(), c.listed);
  EXPECT_FALSE(Child<QTimer>("StartTimer")->isActive());
  for (int number : port.numbersSet) EXPECT_TRUE(number >= 1 && number <= 8) << number;
  for (int number : port.openAttempts) EXPECT_TRUE(number >= 1 && number <= 8) << number;

  if (c.opened != 0) {
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.ComNumber(), c.opened);
    EXPECT_EQ(Selected(), QString::number(c.opened));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(form->isVisible());
    ExpectIdleProgramPage();
  } else {
    EXPECT_FALSE(port.IsOpen());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], (Box{"error", qv::Caption(), "No serial ports are available." + c.reasons}));
    EXPECT_EQ(pagesDuringBoxes, std::vector<QString>{"Banner"});
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(CurrentPage(), "Banner");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, DiscoveryTest,
    ::testing::Values(
        DiscoveryCase{"NoPort", {}, {}, 0},
        DiscoveryCase{"Ports3And5", {{3, Device::Free}, {5, Device::Free}}, {"3", "5"}, 3},
        DiscoveryCase{"Port1HeldPort2Free", {{1, Device::Held}, {2, Device::Free}}, {"1", "2"}, 2},
        DiscoveryCase{"AllHeld",
                      {{1, Device::Held}, {2, Device::Held}, {7, Device::Held}},
                      {"1", "2", "7"},
                      0,
                      "\r\n\r\n" + Refused(1, "in use") + "\r\n" + Refused(2, "in use") +
                          "\r\n" + Refused(7, "in use")},
        DiscoveryCase{"RefusedAndHeld",
                      {{3, Device::Refused}, {5, Device::Held}},
                      {"5"},
                      0,
                      "\r\n\r\n" + Refused(3, "Input/output error") + "\r\n" +
                          Refused(5, "in use")},
        DiscoveryCase{"OnlyAbove8", {{9, Device::Free}, {12, Device::Free}}, {}, 0},
        DiscoveryCase{"RefusedIsNotListed", {{2, Device::Refused}, {6, Device::Free}}, {"6"}, 6},
        DiscoveryCase{"TakenBetweenProbeAndChoice",
                      {{1, Device::FreeOnce}, {4, Device::Free}, {8, Device::Free}},
                      {"1", "4", "8"},
                      4}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& param) { return param.param.name; });

// A device the user may not open is no port to the window; the box says so, and what to do.
TEST_F(MainFormTest, WithoutPermissionTheNoPortBoxSaysWhyAndWhatToDo) {
  port.failures.emplace(2, SerialError(SerialErrorKind::NoPermission, "Permission denied"));
  const std::string device = NowherePath(2);
  std::string hint = serial::PermissionHint(qv::AdviseOnRefusedDevice(2, device, serial::DeviceOwnerOf(device)));
  hint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(hint[0])));
  StartUp();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "No serial ports are available.\r\n\r\n" + Refused(2, "no permission") +
                "\r\n\r\n" + hint + ".");
  EXPECT_NE(hint.find(device), std::string::npos) << "the hint names the device";
  EXPECT_EQ(hint.find("$USER"), std::string::npos) << "the hint names the user";
  EXPECT_FALSE(form->isVisible());
}

// The entries of the port list show the device behind each port when pointed at.
TEST_F(MainFormTest, EachPortEntryNamesItsDeviceAsItsTip) {
  port.devices = {{3, Device::Free}, {5, Device::Held}};
  StartUp();
  const auto* list = Child<QComboBox>("PortList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString().toStdString(), NowherePath(3));
  EXPECT_EQ(list->itemData(1, Qt::ToolTipRole).toString().toStdString(), NowherePath(5));
  EXPECT_EQ(list->toolTip(), "Serial port selection");
}

TEST_F(MainFormTest, DiscoveryClearsTheEngineFlagsBeforeTheIdlePage) {
  port.devices = {{2, Device::Free}};
  StartUp();
  EXPECT_FALSE(form->Engine().InReceiveHandler());
  EXPECT_FALSE(form->Engine().InTimerHandler());
  EXPECT_TRUE(form->Engine().ReceiveEnabled());
  EXPECT_TRUE(port.HasTriggerAvailHandler());
}

// ---- Switch of port ------------------------------------------------------------------

// A status the idle form would replace.
constexpr Step kMarker = Step::Resetting;

class PortSwitchTest : public MainFormTest {
 protected:
  void SetUp() override {
    port.devices = {{1, Device::Free}, {2, Device::Held}, {3, Device::Free}};
    StartUp();
    ASSERT_EQ(Entries(), (QStringList{"1", "2", "3"}));
    ASSERT_EQ(port.ComNumber(), 1);
    // A status the idle form would replace: shows whether the page was reset.
    form->SetStatus(kMarker);
    attemptsBefore = port.openAttempts.size();
    closesBefore = port.closes;
  }

  std::size_t attemptsBefore = 0;
  int closesBefore = 0;
};

TEST_F(PortSwitchTest, PickingTheOpenPortDoesNothing) {
  Pick("1");
  EXPECT_EQ(port.openAttempts.size(), attemptsBefore);
  EXPECT_EQ(port.closes, closesBefore);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(Status(), QString::fromStdString(std::string(StatusText(kMarker))));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PortSwitchTest, PickingAHeldPortWarnsAndReopensThePreviousOne) {
  Pick("2");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"warning", qv::Caption(), "The selected serial port is not available."}));
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(Selected(), "1");
  EXPECT_EQ(Status(), QString::fromStdString(std::string(StatusText(kMarker))));
  EXPECT_EQ(Caption(), "&Start");
  EXPECT_EQ(form->Engine().State(), UpgradeState::Idle);
}

TEST_F(PortSwitchTest, PickingAFreePortSwitchesAndResetsTheIdlePage) {
  Child<QProgressBar>("ProgramProgress")->setValue(40);
  Pick("3");
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 3);
  EXPECT_EQ(Selected(), "3");
  EXPECT_TRUE(boxes.shown.empty());
  ExpectIdleProgramPage();
}

TEST_F(PortSwitchTest, WhenThePreviousPortFailsTooTheFailureIsShownAndThePortStaysClosed) {
  port.devices[1] = Device::Held;  // somebody took port 1 the moment it was let go
  Pick("2");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"error", kApplicationTitle, "ie_Open - device already open."}));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(Selected(), "2");

  // Port 1 is closed: picking it tries it again, and it is still held.
  Pick("1");
  EXPECT_EQ(port.openAttempts.back(), 1);
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1], (Box{"warning", qv::Caption(), "The selected serial port is not available."}));
  EXPECT_EQ(Selected(), "1");

  // Any other entry is tried.
  Pick("3");
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 3);
  ExpectIdleProgramPage();
}

// The device of the open port went away and the port closed itself: picking its entry is
// the way to open it again, once it is back. Until then the pick warns as any other does.
TEST_F(PortSwitchTest, PickingTheEntryOfAClosedPortOpensItAgain) {
  port.devices[1] = Device::Missing;
  port.Close();
  const std::size_t attempts = port.openAttempts.size();

  Pick("1");
  EXPECT_EQ(port.openAttempts.size(), attempts + 1);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(Selected(), "1");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"warning", qv::Caption(), "The selected serial port is not available."}));
  EXPECT_EQ(Status(), QString::fromStdString(std::string(StatusText(kMarker))));

  port.devices[1] = Device::Free;
  Pick("1");
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(boxes.shown.size(), 1u);
  ExpectIdleProgramPage();
}

TEST_F(PortSwitchTest, AFailingCloseIsShownAndKeepsTheNumber) {
  port.closeFailure = "Close failed";
  Pick("3");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"error", kApplicationTitle, "Close failed."}));
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(Status(), QString::fromStdString(std::string(StatusText(kMarker))));
}

// ---- Closing -------------------------------------------------------------------------

TEST_F(MainFormTest, ClosingDuringARunClosesThePort) {
  port.devices = {{1, Device::Free}};
  StartUp();
  QTest::mouseClick(Child<QPushButton>("ProgramButton"), Qt::LeftButton);
  ASSERT_TRUE(form->Engine().IsRunning());
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, ClosingTheIdleWindowClosesThePort) {
  port.devices = {{1, Device::Free}};
  StartUp();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(MainFormTest, AFailingCloseIsShownButTheWindowStillCloses) {
  port.devices = {{1, Device::Free}};
  StartUp();
  port.closeFailure = "Device gone";
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"error", kApplicationTitle, "Device gone."}));
}

// ---- The engine's events -------------------------------------------------------------

class RunTest : public MainFormTest {
 protected:
  void SetUp() override {
    port.devices = {{1, Device::Free}};
    StartUp();
  }
};

TEST_F(RunTest, StartClickDataEventAndCommTimerReachTheEngine) {
  QTest::mouseClick(Child<QPushButton>("ProgramButton"), Qt::LeftButton);
  EXPECT_EQ(port.sent, "\r\n");
  EXPECT_EQ(Caption(), "&Cancel");
  EXPECT_EQ(Status(), "Checking for instrument...");
  EXPECT_FALSE(Child<QComboBox>("PortList")->isEnabled());
  EXPECT_FALSE(Child<QLabel>("ConnectLabel")->isEnabled());
  auto* commTimer = Child<QTimer>("CommTimer");
  EXPECT_TRUE(commTimer->isActive());
  EXPECT_EQ(commTimer->interval(), 3000);

  port.Receive("?\r\n");
  EXPECT_EQ(port.sent, "\r\nIID\r\n");
  EXPECT_EQ(form->Engine().State(), UpgradeState::CheckingModel);

  // The reply window runs out.
  ASSERT_TRUE(QMetaObject::invokeMethod(commTimer, "timeout"));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0],
            (Box{"warning", qv::Caption(),
                 qv::NoConnectionMessage() +
                     "\r\n\r\nPort 1 is /dev/fake1. Another port can be picked in the Serial "
                     "Port list."}));
  ExpectIdleProgramPage();
}

TEST_F(RunTest, CancelReturnsToTheIdlePage) {
  auto* button = Child<QPushButton>("ProgramButton");
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(button, Qt::LeftButton);
  ExpectIdleProgramPage();
  EXPECT_TRUE(boxes.shown.empty());
}

// A technician who double-clicks Start gets one run: the second click is not a Cancel that
// would leave the instrument in its loader behind an idle window. Real clicks on the real
// event loop, with a short double-click interval to keep the test short.
TEST_F(RunTest, TheSecondClickOfADoubleClickOnStartDoesNotCancel) {
  const int interval = QApplication::doubleClickInterval();
  QApplication::setDoubleClickInterval(250);
  struct Restore {
    int interval;
    ~Restore() { QApplication::setDoubleClickInterval(interval); }
  } restore{interval};
  Activate();
  auto* button = Child<QPushButton>("ProgramButton");
  QWindow* window = form->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint centre = window->mapFromGlobal(button->mapToGlobal(button->rect().center()));

  // The system's double-click: press, release, press, double-click, release.
  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, centre);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->Engine().IsRunning());
  EXPECT_EQ(Caption(), "&Cancel");
  EXPECT_EQ(port.sent, "\r\n");

  // Two single clicks 150 ms apart, the second within the interval of the first.
  QTest::qWait(300);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_FALSE(form->Engine().IsRunning());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::qWait(150);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(form->Engine().IsRunning());
  EXPECT_EQ(Caption(), "&Cancel");

  // A deliberate Cancel.
  QTest::qWait(150);
  QTest::mouseClick(button, Qt::LeftButton);
  ExpectIdleProgramPage();
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(RunTest, ASerialFailureInAClickIsShownAndGoesNoFurther) {
  port.sendFailure = "ie_NOpen - device not open";
  QTest::mouseClick(Child<QPushButton>("ProgramButton"), Qt::LeftButton);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"error", kApplicationTitle, "ie_NOpen - device not open."}));
}

TEST_F(RunTest, AFailingReadInADataEventIsShownAndClearsItsFlag) {
  QTest::mouseClick(Child<QPushButton>("ProgramButton"), Qt::LeftButton);
  port.readFailure = "Input/output error";
  port.Receive("?\r\n");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"error", kApplicationTitle, "Input/output error."}));
  EXPECT_FALSE(form->Engine().InReceiveHandler());
}

TEST_F(RunTest, AnEraseWithoutStepsShowsAnEmptyBarNotABusyOne) {
  auto* progress = Child<QProgressBar>("ProgramProgress");
  form->SetProgress(0, 0);
  EXPECT_GT(progress->maximum(), progress->minimum());
  EXPECT_EQ(progress->value(), 0);
  form->SetProgress(3, 10);
  EXPECT_EQ(progress->maximum(), 10);
  EXPECT_EQ(progress->value(), 3);
}

// ---- Runs that leave the instrument in its loader --------------------------------------

// A run on the real event loop with two small images: the image check runs on its thread,
// keys and clicks reach the button as the user's would. The double-click interval is kept
// short, so that a Cancel can follow Start without a long wait.
class LoaderTest : public MainFormTest {
 protected:
  void SetUp() override {
    QApplication::setDoubleClickInterval(kClickInterval);
    images.Write("Application.hex", qv::test::kSmallImage);
    images.Write("Programs.hex", qv::test::kSmallImage);
    port.devices = {{1, Device::Free}, {2, Device::Free}};
    form = std::make_unique<window::TMainForm>(port, boxes, images.Path());
    form->show();
    form->StartTimerTimer();
    Activate();
  }
  void TearDown() override { QApplication::setDoubleClickInterval(doubleClick); }

  QPushButton* Button() const { return Child<QPushButton>("ProgramButton"); }
  void Press(Qt::Key key) {
    QTest::keyClick(Button(), key);
    QCoreApplication::processEvents();
  }
  bool WaitForState(UpgradeState state) {
    return QTest::qWaitFor([&] { return form->Engine().State() == state; }, 5000);
  }
  void TimeOut() { ASSERT_TRUE(QMetaObject::invokeMethod(Child<QTimer>("CommTimer"), "timeout")); }

  // Start, identification of a 2.10 with chemistry set 36, the images checked: "$LDR" out.
  void ReachLoaderSwitch() {
    Press(Qt::Key_Return);
    port.Receive("?\r\n");
    port.Receive("QV/5713 2.10\r\n");
    port.Receive("36\r\n");
    ASSERT_TRUE(WaitForState(UpgradeState::SwitchingToProgramMode));
    ASSERT_TRUE(port.sent.ends_with("$LDR\r"));
    QTest::qWait(kClickInterval + 20);
  }
  // On to the erase of the application area: "AE" out.
  void ReachErase() {
    ReachLoaderSwitch();
    TimeOut();
    port.Receive("Ready\r\n");
    ASSERT_EQ(form->Engine().State(), UpgradeState::ErasingApplication);
    ASSERT_TRUE(port.sent.ends_with("AE\r\n"));
  }

  static constexpr int kClickInterval = 100;
  const int doubleClick = QApplication::doubleClickInterval();
  qv::test::ScratchFolder images{"window"};
};

std::string InLoader(const std::string& message) { return message + "\r\n\r\n" + window::kInLoaderNote; }

TEST_F(LoaderTest, EveryMessageAfterTheLoaderSwitchSaysTheInstrumentWaitsInIt) {
  ReachErase();
  port.Receive("Failed\r\n");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"warning", qv::Caption(), InLoader("Failed to erase application.")}));
  ExpectIdleProgramPage();

  // The next run finds the loader; a silent line ends it, with the instrument still there.
  boxes.shown.clear();
  Press(Qt::Key_Return);
  port.Receive("Ready\r\n");
  ASSERT_TRUE(WaitForState(UpgradeState::ErasingApplication));
  TimeOut();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            InLoader(qv::NoConnectionMessage()) + "\r\n\r\nPort 1 is /dev/fake1. " + window::kOtherPortNote);
}

// An image that cannot be read is followed by what is wrong with both images, where they
// belong and what to do, in the window's words, whether the window searched for their
// folder or was given it.
TEST_F(LoaderTest, AnImageThatCannotBeReadIsFollowedByWhereTheImagesBelongAndWhy) {
  const std::string application = qv::image::ImagePath(images.Path(), qv::image::ImageKind::Application);
  std::filesystem::remove(application);
  const std::string told = "\r\n\r\nApplication.hex is missing from " + images.Path() +
                           ". Put the missing files there, then press Start.";
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "searched, neither there" : "given");
    boxes.shown.clear();
    form->SetImagesMissingFromSearch(missing);
    Press(Qt::Key_Return);
    port.Receive("?\r\n");
    port.Receive("QV/5713 2.10\r\n");
    port.Receive("36\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 5000));
    const std::string& text = boxes.shown[0].text;
    const std::size_t message = text.find("\r\n\r\n");
    ASSERT_NE(message, std::string::npos) << text;
    EXPECT_NE(text.substr(0, message).find(application), std::string::npos) << "the message names the file";
    EXPECT_EQ(text.substr(message), told);
    EXPECT_EQ(port.sent.find("$LDR"), std::string::npos) << "nothing is erased";
    EXPECT_EQ(WholeNote(), "Application.hex is missing from " + images.Path() + ".");
    QTest::qWait(kClickInterval + 20);
  }
}

// Both images missing: the box after Start names both, as the idle page did since the window
// opened. Put in place where the window looks for them, they are found at the next Start.
TEST_F(LoaderTest, ImagesPutInPlaceAfterTheMessageAreFoundAtTheNextStart) {
  qv::test::ScratchFolder empty{"window-empty"};
  std::string where = empty.Path();
  form.reset();
  port.Close();
  form = std::make_unique<window::TMainForm>(port, boxes, where);
  form->SetImageSearch([&] { return where; });
  form->show();
  form->StartTimerTimer();
  Activate();
  const std::string missing = "Application.hex and Programs.hex are missing from " + empty.Path() + ".";
  ASSERT_TRUE(QTest::qWaitFor([&] { return WholeNote() == missing; }, 5000)) << WholeNote();

  Press(Qt::Key_Return);
  port.Receive("?\r\n");
  port.Receive("QV/5713 2.10\r\n");
  port.Receive("36\r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 5000));
  const std::string& text = boxes.shown[0].text;
  ASSERT_NE(text.find("\r\n\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find("\r\n\r\n")), "\r\n\r\n" + missing + " Put the missing files there, then press Start.");
  EXPECT_EQ(WholeNote(), missing);

  where = images.Path();
  QTest::qWait(kClickInterval + 20);
  ReachLoaderSwitch();
  EXPECT_EQ(form->ImageFolder(), images.Path());
}

// The images are read when the window opens, on a thread of their own: the idle page says
// which one is damaged, where, and why.
TEST_F(LoaderTest, ADamagedImageIsToldOnTheIdlePageAsTheWindowOpens) {
  images.Write("Programs.hex", std::string(qv::test::kS0Line) + "S3090001000001020304EC\r\n" +
                                   std::string(qv::test::kS7Line));
  form.reset();
  port.Close();
  form = std::make_unique<window::TMainForm>(port, boxes, images.Path());
  form->show();
  form->StartTimerTimer();
  const std::string damaged = "Programs.hex in " + images.Path() + " is damaged at line 2: the checksum does not match.";
  ASSERT_TRUE(QTest::qWaitFor([&] { return WholeNote() == damaged; }, 5000)) << WholeNote();
  EXPECT_FALSE(Note().empty());
  EXPECT_TRUE(damaged.starts_with(Note().substr(0, 20))) << Note();
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(LoaderTest, AMessageBeforeTheLoaderSwitchSaysNothingOfIt) {
  Press(Qt::Key_Return);
  port.Receive("?\r\n");
  port.Receive("QV/4000 2.10\r\n");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"warning", qv::Caption(), "The instrument is not a QV/5713."}));
}

TEST_F(LoaderTest, ACancelAfterTheLoaderSwitchIsFollowedByABoxOfItsOwn) {
  ReachLoaderSwitch();
  Press(Qt::Key_Return);
  ASSERT_FALSE(form->Engine().IsRunning());
  ASSERT_EQ(boxes.shown.size(), 1u) << "the erase has not begun: nothing is asked";
  EXPECT_EQ(boxes.shown[0], (Box{"warning", qv::Caption(), window::kInLoaderNote}));
  ExpectIdleProgramPage();
}

TEST_F(LoaderTest, ACancelBeforeTheLoaderSwitchShowsNothing) {
  Press(Qt::Key_Return);
  port.Receive("?\r\n");
  QTest::qWait(kClickInterval + 20);
  Press(Qt::Key_Space);
  EXPECT_FALSE(form->Engine().IsRunning());
  EXPECT_TRUE(boxes.shown.empty());
}

// Once the erase has begun a key pressed in haste, a click or the window's close button asks
// first, and No lets the upgrade go on as if nothing had been pressed.
TEST_F(LoaderTest, StoppingMidUpgradeAsksAndNoGoesOn) {
  ReachErase();
  const std::string sent = port.sent;
  const Box cancelQuestion{"question", qv::Caption(), window::kStopQuestion};
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
    boxes.shown.clear();
    Press(key);
    ASSERT_EQ(boxes.shown.size(), 1u) << key;
    EXPECT_EQ(boxes.shown[0], cancelQuestion);
  }
  boxes.shown.clear();
  QTest::mouseClick(Button(), Qt::LeftButton);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], cancelQuestion);

  boxes.shown.clear();
  EXPECT_FALSE(form->close());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], (Box{"question", qv::Caption(), window::kCloseQuestion}));
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(port.IsOpen());

  EXPECT_EQ(form->Engine().State(), UpgradeState::ErasingApplication);
  EXPECT_EQ(port.sent, sent);
  EXPECT_EQ(Caption(), "&Cancel");
  // The run still takes its replies.
  port.Receive("OK\r\n");
  EXPECT_EQ(form->Engine().State(), UpgradeState::ProgrammingApplication);
}

TEST_F(LoaderTest, YesToTheQuestionCancelsAndSaysWhereTheInstrumentWaits) {
  ReachErase();
  boxes.answerYes = true;
  Press(Qt::Key_Space);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].kind, "question");
  EXPECT_EQ(boxes.shown[1], (Box{"warning", qv::Caption(), window::kInLoaderNote}));
  ExpectIdleProgramPage();
}

TEST_F(LoaderTest, YesToClosingMidUpgradeClosesTheWindowAndThePort) {
  ReachErase();
  boxes.answerYes = true;
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(port.IsOpen());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, "question");
}

// The run goes on while the question is open; when it has ended by the time the user says
// Yes, the click is spent: it starts no new run.
TEST_F(LoaderTest, AYesAfterTheRunHasEndedStartsNothing) {
  ReachErase();
  boxes.answerYes = true;
  boxes.onShow = [&](const Box& box) {
    if (box.kind == "question") port.Receive("Failed\r\n");
  };
  const std::string sent = port.sent;
  Press(Qt::Key_Return);
  EXPECT_FALSE(form->Engine().IsRunning());
  EXPECT_EQ(port.sent, sent);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[1].text, InLoader("Failed to erase application."));
}

TEST_F(LoaderTest, BeforeTheEraseClosingAsksNothing) {
  ReachLoaderSwitch();
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(boxes.shown.empty());
}

// Every way the window closes ends the run going on, once, as a Cancel: the service record
// behind the window completes its row from that report. Nothing more is shown.
TEST_F(LoaderTest, ClosingMidRunEndsTheRunForTheRecord) {
  struct Way {
    const char* name;
    bool afterErase;
    bool signal;
  };
  for (const Way way : {Way{"close before the erase", false, false}, Way{"close, Yes", true, false},
                        Way{"a stop signal mid-erase", true, true}}) {
    SCOPED_TRACE(way.name);
    port.devices = {{1, Device::Free}};
    boxes.shown.clear();
    boxes.answerYes = true;
    // The window that goes first unsets the port's data event: before the next one sets it.
    form.reset();
    port.Close();
    form = std::make_unique<window::TMainForm>(port, boxes, images.Path());
    RecordingView record;
    form->SetRunObserver(&record);
    form->show();
    form->StartTimerTimer();
    Activate();
    if (way.afterErase) {
      ReachErase();
    } else {
      ReachLoaderSwitch();
    }
    if (way.signal) {
      form->CloseOnSignal();
    } else {
      EXPECT_TRUE(form->close());
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(form->Engine().IsRunning());
    ASSERT_EQ(record.reports.size(), 1u);
    EXPECT_EQ(record.reports[0].outcome, qv::RunOutcome::Cancelled);
    EXPECT_TRUE(record.reports[0].leftInLoader);
    EXPECT_EQ(record.reports[0].identity->version, 210);
    const std::size_t questions = way.afterErase && !way.signal ? 1 : 0;
    ASSERT_EQ(boxes.shown.size(), questions) << "no box after the close";
    if (questions == 1) {
      EXPECT_EQ(boxes.shown[0].kind, "question");
    }
    form->SetRunObserver(nullptr);
  }
}

// What the Program page shows below the status during a run: the instrument and what the run
// does, then the bar's percent.
TEST_F(LoaderTest, ARunShowsTheInstrumentWhatItDoesAndHowFarItHasCome) {
  Press(Qt::Key_Return);
  EXPECT_EQ(Note(), "");
  port.Receive("?\r\n");
  port.Receive("QV/5713 2.10\r\n");
  port.Receive("36\r\n");
  ASSERT_TRUE(WaitForState(UpgradeState::SwitchingToProgramMode));
  const std::string plan = "QV/5713 2.10 \u2192 2.24, chemistry set 36 \u2192 37";
  EXPECT_EQ(Note(), plan);
  TimeOut();
  port.Receive("Ready\r\n");
  EXPECT_EQ(Note(), plan + "\n0%");
  port.Receive("\x14\r\n*\r\n*\r\n");
  EXPECT_EQ(Status(), "Erasing instrument software...");
  EXPECT_EQ(Note(), plan + "\n10%") << "2 of 20 erase steps";
}

// After Cancel -> Yes, and after the silent line's box, the idle page says where the
// instrument waits until another run ends otherwise or another port is picked.
TEST_F(LoaderTest, TheIdlePageKeepsSayingTheInstrumentWaitsInItsLoader) {
  const std::string waits = window::LoaderWaitingNote(1);
  ReachErase();
  boxes.answerYes = true;
  Press(Qt::Key_Space);
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(WholeNote(), waits);
  EXPECT_TRUE(waits.starts_with(Note().substr(0, 30))) << Note();
  EXPECT_EQ(Status(), QString::fromStdString(qv::IdleStatus()));

  // A run that meets another model leaves no instrument in a loader behind.
  QTest::qWait(kClickInterval + 20);
  Press(Qt::Key_Return);
  port.Receive("?\r\n");
  port.Receive("QV/4000 2.10\r\n");
  EXPECT_EQ(WholeNote(), "Port 1 answered \"QV/4000 2.10\", not a QV/5713.");

  // The silent line's box, then another port.
  QTest::qWait(kClickInterval + 20);
  ReachErase();
  TimeOut();
  EXPECT_EQ(WholeNote(), waits);
  Pick("2");
  ASSERT_EQ(port.ComNumber(), 2);
  EXPECT_EQ(WholeNote(), "");
  EXPECT_EQ(Note(), "");
}

TEST_F(LoaderTest, AnInstrumentThatNeedsNoUpgradeIsNamedWithItsSoftware) {
  Press(Qt::Key_Return);
  port.Receive("?\r\n");
  port.Receive("QV/5713 2.24\r\n");
  port.Receive("37\r\n");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "This instrument does not require an upgrade.");
  EXPECT_EQ(Status(), QString::fromStdString(qv::IdleStatus()));
  EXPECT_EQ(WholeNote(), "QV/5713 2.24 with chemistry set 37 does not require an upgrade.");
}

}  // namespace
}  // namespace qv::test
