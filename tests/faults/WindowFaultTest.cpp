// The real window in this process (production QtComPort and TMainForm, recorded message
// boxes) against qv5713-sim, which pulls the line in the middle of the transfer. The
// reply window is driven from the test.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "AppTestSupport.h"
#include "FaultHarness.h"
#include "window/MainForm.h"
#include "serial/QtComPort.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::faults {
namespace {

using namespace std::chrono_literals;
using qv::test::FakeMessageBoxes;
using Box = FakeMessageBoxes::Box;

// The exception display titles its box with the test executable's name.
constexpr const char* kApplicationTitle = "faults_tests";
constexpr int kRunPatienceMs = 10000;
// The hang-up shows on the port at once; this bound is far from the 1 s record window.
constexpr int kHangUpNoticeMs = 500;

class WindowFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalProblem(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal can be had (" << why << ")";
    }
    WriteImages(folder.Path(), SmallApplicationImage(), SmallDataImage());
  }
  void TearDown() override {
    qv::test::PointAllPortsNowhere();
    if (HasFailure()) {
      folder.Keep();
      std::cerr << "evidence kept in " << folder.Path() << '\n';
    }
  }

  template <typename Widget>
  Widget* Control(const char* name) const {
    auto* widget = form->findChild<Widget*>(QLatin1String(name));
    if (widget == nullptr) ADD_FAILURE() << "no child " << name;
    return widget;
  }
  std::string Status() const { return Control<QLabel>("ProgramStatus")->text().toStdString(); }

  void ExpectIdleProgramPage() const {
    EXPECT_EQ(Status(), qv::IdleStatus());
    EXPECT_EQ(Control<QPushButton>("ProgramButton")->text(), "&Start");
    EXPECT_TRUE(Control<QPushButton>("ProgramButton")->isEnabled());
    EXPECT_TRUE(Control<QComboBox>("PortList")->isEnabled());
    EXPECT_EQ(Control<QProgressBar>("ProgramProgress")->value(), 0);
    EXPECT_EQ(form->Engine().State(), UpgradeState::Idle);
  }

  std::string Boxes() const {
    std::string text;
    for (const Box& box : boxes.shown) text += "\n" + ::testing::PrintToString(box);
    return text;
  }

  ScratchFolder folder{"window-faults"};
  FakeMessageBoxes boxes;
  // The window holds on to the port to its end.
  serial::QtComPort port;
  std::unique_ptr<window::TMainForm> form;
};

TEST_F(WindowFaultTest, DeviceThatDisappearsMidTransferLeavesAUsableWindow) {
  Simulator sim(QV_SIM_BINARY, folder.Path(),
                {"--loader", "--close-after-frames", "5", "--erase-steps", "2", "--tick-ms", "5"});
  ASSERT_EQ(sim.Error(), "");
  qv::test::SetVariable("QV5713_PORT_1", sim.Link());

  form = std::make_unique<window::TMainForm>(port, boxes, folder.Path());
  form->show();
  form->StartTimerTimer();
  ASSERT_TRUE(port.IsOpen()) << "port 1 did not open";
  auto* button = Control<QPushButton>("ProgramButton");

  QTest::mouseClick(button, Qt::LeftButton);
  // The run goes on by itself over the line until the instrument pulls it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Process().Reap().has_value(); }, kRunPatienceMs))
      << "the line was never pulled; status \"" << Status() << "\"" << Boxes() << '\n'
      << sim.Log();
  EXPECT_EQ(CodeOf(sim.Process().Reap()), std::optional<int>(3));
  // A tty whose other end has gone reads as an endless end of file. Unless the port is
  // closed as soon as that shows, its read notifier fires without pause and the window,
  // idle after the run, keeps a core busy.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !port.IsOpen(); }, kHangUpNoticeMs))
      << "the port did not notice that its device went away";

  // The record window runs out, unless it already has while the test waited.
  ASSERT_TRUE(QMetaObject::invokeMethod(Control<QTimer>("CommTimer"), "timeout"));
  ASSERT_EQ(boxes.shown.size(), 1u) << Boxes();
  // The message says where the instrument, pulled mid-transfer, waits, and names the port.
  EXPECT_EQ(boxes.shown[0],
            (Box{"warning", qv::Caption(),
                 qv::NoConnectionMessage() + "\r\n\r\n" + window::kInLoaderNote + "\r\n\r\nPort 1 is " +
                     sim.Link() + ". " + window::kOtherPortNote}));
  ExpectIdleProgramPage();
  EXPECT_FALSE(form->Engine().ImageFileOpen());
  EXPECT_EQ(FrameProblems(sim.Log()), std::vector<std::string>{});

  // Start again, twice: whatever the port now says is shown as an error, and the window
  // stays idle and usable.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(boxes.shown.size(), 1u + attempt) << Boxes();
    EXPECT_EQ(boxes.shown.back().kind, "error");
    EXPECT_EQ(boxes.shown.back().title, kApplicationTitle);
    RecordProperty("start" + std::to_string(attempt + 1), boxes.shown.back().text);
    ExpectIdleProgramPage();
    EXPECT_FALSE(form->Engine().InReceiveHandler());
    EXPECT_FALSE(form->Engine().InTimerHandler());
    EXPECT_FALSE(Control<QTimer>("CommTimer")->isActive());
  }
}

}  // namespace
}  // namespace qv::faults
