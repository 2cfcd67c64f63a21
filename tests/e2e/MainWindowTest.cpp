// The real window against the simulator: TMainForm over the production QtComPort and a
// real QSerialPort, on the offscreen platform. Only the message boxes are recorded instead
// of shown. The window has to find the instrument on its own and take it through a whole
// upgrade when Start is clicked.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QEventLoop>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "AppTestSupport.h"
#include "E2eSupport.h"
#include "LargeImage.h"
#include "window/MainForm.h"
#include "serial/QtComPort.h"
#include "image/ImageFile.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::e2e {
namespace {

using qv::test::FakeMessageBoxes;

// Discovery starts half a second after the window shows.
constexpr int kDiscoveryMs = 5000;
// The loader switch alone takes 3 s; both images and two erases follow.
constexpr int kUpgradeMs = 30000;

// Runs the event loop until done() holds or the time is up. QTest::qWaitFor sleeps 10 ms
// between its rounds of events, which would stretch every acknowledgement of a transfer
// of thousands of records to 10 ms; here the loop waits for the events themselves.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(20);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }
std::string Text(const QPushButton* button) { return button->text().toStdString(); }

template <typename Widget>
Widget* Child(const QWidget& form, const char* name) {
  auto* widget = form.findChild<Widget*>(QLatin1String(name));
  if (widget == nullptr) ADD_FAILURE() << "no child " << name;
  return widget;
}

TEST(MainWindowTest, StartUpgradesTheInstrumentFoundOnPortOne) {
  if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
    GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
  }
  ScratchFolder folder;
  ASSERT_TRUE(MakeImages(folder));
  // The window is given no time to read a trace: the simulator keeps none.
  Simulator sim(folder, {}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  for (const auto& [name, value] : PortEnvironment(folder, sim.Link())) {
    test::SetVariable(name, value);
  }

  serial::QtComPort port;
  test::FakeMessageBoxes boxes;
  window::TMainForm form(port, boxes, folder.Path());
  auto* notebook = Child<QStackedWidget>(form, "Notebook");
  auto* status = Child<QLabel>(form, "ProgramStatus");
  auto* progress = Child<QProgressBar>(form, "ProgramProgress");
  auto* button = Child<QPushButton>(form, "ProgramButton");
  auto* ports = Child<QComboBox>(form, "PortList");
  ASSERT_TRUE(notebook && status && progress && button && ports);
  std::vector<int> positions;
  QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) { positions.push_back(value); });

  form.show();
  const bool found = QTest::qWaitFor(
      [&] { return notebook->currentWidget()->objectName() == "Program" && port.IsOpen(); },
      kDiscoveryMs);
  ASSERT_TRUE(found) << "the window did not get to its Program page with the port open";
  EXPECT_EQ(ports->currentText().toStdString(), "1");
  EXPECT_EQ(Text(status), qv::IdleStatus());

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(Text(button), "&Cancel");
  const bool ended = RunEventLoopUntil(
      [&] { return Text(status) == "Programming successful!" || !boxes.shown.empty(); }, kUpgradeMs);
  EXPECT_TRUE(ended) << "the upgrade did not end in time";
  EXPECT_EQ(Text(status), "Programming successful!");
  EXPECT_EQ(boxes.shown, std::vector<test::FakeMessageBoxes::Box>{});
  EXPECT_EQ(Text(button), "&Start");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(ports->isEnabled());
  ASSERT_FALSE(positions.empty());
  EXPECT_GT(*std::max_element(positions.begin(), positions.end()), 0);
  EXPECT_EQ(progress->value(), 0);

  form.close();
  EXPECT_EQ(sim.Stop(), Exited(0));
  const std::string application = ReadFile(folder / "Application.hex");
  const std::string data = ReadFile(folder / "Programs.hex");
  EXPECT_TRUE(ReadFile(sim.ReceivedFolder() + "/application.frames") == ExpectedFrames(application, true))
      << "the application's frames differ from the S3 and S7 lines of Application.hex";
  EXPECT_TRUE(ReadFile(sim.ReceivedFolder() + "/data.frames") == ExpectedFrames(data, false))
      << "the data frames differ from the S3 and S7 lines of Programs.hex";
}

// A data image of 1 GiB (its records, then lines of blanks) takes seconds to check.
// Meanwhile the window's event loop runs: it shows how far the check has come, and Cancel
// is acted on at once. The check stops, no file stays open, and nothing more is sent: no
// "$LDR" that would leave the instrument in its loader. How fast: bench_check_cancel.
TEST(MainWindowTest, CancelDuringTheImageCheckStopsItBeforeTheLoaderSwitch) {
  if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
    GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
  }
  ScratchFolder folder;
  ASSERT_TRUE(MakeImages(folder));
  test::PadImageTo(folder / "Programs.hex", std::uintmax_t{1} << 30);
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  for (const auto& [name, value] : PortEnvironment(folder, sim.Link())) {
    test::SetVariable(name, value);
  }

  serial::QtComPort port;
  test::FakeMessageBoxes boxes;
  window::TMainForm form(port, boxes, folder.Path());
  auto* notebook = Child<QStackedWidget>(form, "Notebook");
  auto* status = Child<QLabel>(form, "ProgramStatus");
  auto* progress = Child<QProgressBar>(form, "ProgramProgress");
  auto* button = Child<QPushButton>(form, "ProgramButton");
  ASSERT_TRUE(notebook && status && progress && button);
  form.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return notebook->currentWidget()->objectName() == "Program" && port.IsOpen(); },
      kDiscoveryMs));
  const std::uint64_t opened = image::ImageFile::OpenedCount();
  const std::uint64_t closed = image::ImageFile::ClosedCount();

  QTest::mouseClick(button, Qt::LeftButton);
  const bool checking = RunEventLoopUntil(
      [&] { return form.Engine().CheckingImages() && progress->value() > 0; }, kUpgradeMs);
  ASSERT_TRUE(checking) << "no progress from the check of a 1 GiB image; status \""
                        << Text(status) << '"';
  EXPECT_EQ(Text(status), "Checking chemistry set...");

  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_FALSE(form.Engine().IsRunning());
  EXPECT_FALSE(form.Engine().CheckingImages());
  EXPECT_EQ(Text(button), "&Start");
  EXPECT_EQ(progress->value(), 0);
  EXPECT_EQ(image::ImageFile::OpenedCount() - opened, image::ImageFile::ClosedCount() - closed)
      << "a file of the check is still open";
  // Whatever might still be on its way would go out now.
  RunEventLoopUntil([] { return false; }, 300);
  EXPECT_FALSE(form.Engine().IsRunning());
  EXPECT_EQ(boxes.shown, std::vector<test::FakeMessageBoxes::Box>{});

  form.close();
  sim.Stop();
  EXPECT_EQ(sim.CommandsReceived(), (std::vector<std::string>{"", "IID", "$PID"}));
}

}  // namespace
}  // namespace qv::e2e

// One QApplication on the offscreen platform, every port pointed nowhere until the test
// points port 1 at the simulator.
int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qv::test::PointAllPortsNowhere();
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
