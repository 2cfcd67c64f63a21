// The real window against the simulator: TMainForm over the production QtComPort and a
// real QSerialPort, on the offscreen platform. Only the message boxes are recorded instead
// of shown. The window has to find the instrument on its own and take it through a whole
// upgrade when Start is clicked.
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QEventLoop>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "AppTestSupport.h"
#include "E2eSupport.h"
#include "LargeImage.h"
#include "console/ConsoleRecording.h"
#include "record/RecordWriter.h"
#include "record/RunRecorder.h"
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
  auto* note = Child<QLabel>(form, "ProgramNote");
  ASSERT_TRUE(note);
  std::vector<int> positions;
  QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) { positions.push_back(value); });
  // The note below the status each time it changed during the run.
  std::vector<std::string> notes;
  QObject::connect(progress, &QProgressBar::valueChanged, [&] {
    if (notes.empty() || notes.back() != Text(note)) notes.push_back(Text(note));
  });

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
  // During the run: the instrument and what the run does, the bar's percent, and once the
  // first transfer has moved the time left for the whole run.
  const std::string plan = "QV/5713 2.10 \u2192 2.24, chemistry set 36 \u2192 37";
  const bool timed = std::any_of(notes.begin(), notes.end(), [&](const std::string& shown) {
    return shown.starts_with(plan + "\n") && shown.find("%, ") != std::string::npos &&
           shown.ends_with(" left");
  });
  EXPECT_TRUE(timed) << "no note with the plan, the percent and the time left";
  EXPECT_EQ(note->toolTip().toStdString(), "Done: software 2.10 \u2192 2.24 and chemistry set 36 \u2192 37.");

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
  // From before the window opens: it reads the images for its idle page as it does.
  const std::uint64_t opened = image::ImageFile::OpenedCount();
  const std::uint64_t closed = image::ImageFile::ClosedCount();
  form.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return notebook->currentWidget()->objectName() == "Program" && port.IsOpen(); },
      kDiscoveryMs));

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

// Closing the window mid-transfer (Alt+F4, Yes) ends the run: the service record's row is
// completed with its outcome, what was done and that the instrument waits in its loader, as
// --history shows it.
TEST(MainWindowTest, ClosingMidTransferCompletesTheRunsRecord) {
  if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
    GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
  }
  ScratchFolder folder;
  ASSERT_TRUE(MakeImages(folder));
  // Its trace counts the frames.
  Simulator sim(folder, {"--ack-delay-ms", "20"});
  ASSERT_EQ(sim.Error(), "");
  for (const auto& [name, value] : PortEnvironment(folder, sim.Link())) {
    test::SetVariable(name, value);
  }
  const std::string path = folder / "record.sqlite";

  serial::QtComPort port;
  test::FakeMessageBoxes boxes;
  boxes.answerYes = true;
  window::TMainForm form(port, boxes, folder.Path());
  std::vector<record::RecordProblem> problems;
  record::RecordWriter writer(record::RecordRequest{path, false, false},
                              [&](const record::RecordProblem& problem) { problems.push_back(problem); });
  record::RunRecorder recorder(
      writer, "window", [&port] { return console::LineFactsOf(port); },
      [&form](qv::Area area, const std::atomic<bool>& stop) {
        return console::RecordedImageOf(form.ImageFolder(), area, stop);
      });
  recorder.SetCompleteOnRunEnded(true);
  form.SetRunObserver(&recorder);
  auto* notebook = Child<QStackedWidget>(form, "Notebook");
  auto* button = Child<QPushButton>(form, "ProgramButton");
  ASSERT_TRUE(notebook && button);
  form.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return notebook->currentWidget()->objectName() == "Program" && port.IsOpen(); },
      kDiscoveryMs));

  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(RunEventLoopUntil([&] { return sim.FramesReceived() >= 2; }, kUpgradeMs))
      << "the transfer did not begin";
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, "question");
  form.SetRunObserver(nullptr);
  EXPECT_TRUE(writer.Drain(std::chrono::seconds(5)));
  EXPECT_TRUE(problems.empty());
  sim.Stop();

  const RunResult history = RunUtility({"--history", "--json", "--record", path}, {}, std::chrono::seconds(30));
  ASSERT_EQ(history.status, Exited(0)) << history.err;
  std::vector<QJsonObject> rows;
  for (const std::string& line : Lines(history.out)) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (object["event"].toString() == "record") rows.push_back(object);
  }
  ASSERT_EQ(rows.size(), 1u) << history.out;
  const QJsonObject& row = rows[0];
  EXPECT_EQ(row["front_end"].toString(), "window");
  EXPECT_EQ(row["outcome"].toString(), "Cancelled");
  EXPECT_FALSE(row["ended_utc"].toString().isEmpty());
  EXPECT_EQ(row["left_in_loader"].toVariant().toInt(), 1);
  EXPECT_EQ(row["areas_due"].toString(), "application,data");
  EXPECT_EQ(row["areas_done"].toString(), "");
  EXPECT_GT(row["records_sent"].toInt(), 0);
  EXPECT_LE(row["records_sent"].toInt(), sim.FramesReceived()) << "only what the port took";
}

// A stop signal closes the window as its close button would, without a question, and the
// program ends with the signal's exit code.
TEST(MainWindowTest, TheWindowProgramEndsOnAStopSignalWithItsCode) {
  if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
    GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
  }
  ScratchFolder folder;
  ASSERT_TRUE(MakeImages(folder));
  Simulator sim(folder, {}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  std::map<std::string, std::string> environment = PortEnvironment(folder, sim.Link());
  environment["QT_QPA_PLATFORM"] = "offscreen";
  environment["QV5713_RECORD"] = folder / "record.sqlite";
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    ChildProcess window(kUtility, {"--images", folder.Path()}, environment);
    ASSERT_EQ(window.StartError(), "");
    // The window holds the port once its Program page shows.
    const std::filesystem::path device = std::filesystem::canonical(sim.Link());
    const auto portOpen = [&] {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(window.Pid()) + "/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == device) return true;
      }
      return false;
    };
    ASSERT_TRUE(WaitFor({&window.Out(), &window.Err()}, portOpen, Clock::now() + 10s)) << window.Err().Text();
    window.Signal(signalNumber);
    const std::optional<ExitStatus> status = window.Wait(Clock::now() + 5s);
    ASSERT_TRUE(status) << "the window did not end";
    EXPECT_EQ(*status, Exited(128 + signalNumber)) << window.Err().Text();
  }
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
