// How soon a stop is acted on while the whole-file check of a large image runs: Cancel in
// the window and SIGINT in headless mode, each 2.0 s after Start, in the middle of the check
// of a 1 GiB data image (its records, then lines of blanks), against
// qv5713-sim. The target: the stop acted on within 100 ms, and no "$LDR" on the line after
// it. Also how long the window's event loop went without a turn during the check, and
// during a whole upgrade from that image with its service record kept: the check, the
// record's digest of the images, the transfer and the reading of the padding behind the
// last record (target: 100 ms).
//
//   bench_check_cancel [runs]     (default 5; the images go to a folder of their own)
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QEventLoop>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "Files.h"
#include "LargeImage.h"
#include "OpenFiles.h"
#include "PortEnvironment.h"
#include "ScratchFolder.h"
#include "SimulatorProcess.h"
#include "console/ConsoleRecording.h"
#include "record/RunRecorder.h"
#include "record/ServiceRecord.h"
#include "window/MainForm.h"
#include "serial/QtComPort.h"
#include "upgrade/UpgradeEngine.h"

namespace {

using namespace std::chrono_literals;
using qv::test::ChildProcess;
using qv::test::Clock;

constexpr double kTargetMs = 100;
constexpr auto kStopAfter = 2000ms;
constexpr std::uintmax_t kImageSize = std::uintmax_t{1} << 30;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> latencies;
  std::vector<double> stalls;  // window only
  int loaderSwitches = 0;      // runs with "$LDR" on the line
  int missed = 0;              // runs whose check had ended before the stop
  int failed = 0;
};

// qv5713-sim for run n, in a folder of its own: folder/sim-<n>.
std::string SimulatorFolder(const qv::test::ScratchFolder& folder, int n) {
  const std::string path = folder / ("sim-" + std::to_string(n));
  std::filesystem::create_directory(path);
  return path;
}

// Stops the simulator; whether the utility asked it for its loader.
bool SawLoaderSwitch(qv::test::SimulatorProcess& sim) {
  sim.Stop();
  const std::vector<std::string> commands = sim.CommandsReceived();
  return std::find(commands.begin(), commands.end(), "$LDR") != commands.end();
}

void Print(const char* what, const Figures& f, int runs) {
  std::vector<double> l = f.latencies;
  std::sort(l.begin(), l.end());
  std::printf("%-9s runs %d, stopped during the check %zu, \"$LDR\" after the stop %d, failed %d\n",
              what, runs, l.size(), f.loaderSwitches, f.failed + f.missed);
  if (!l.empty()) {
    std::printf("          stop acted on after: median %.1f ms, worst %.1f ms (target %.0f ms): %s\n",
                l[l.size() / 2], l.back(), kTargetMs, l.back() <= kTargetMs ? "met" : "MISSED");
  }
  if (!f.stalls.empty()) {
    std::printf("          longest event-loop stall during the check: %.1f ms\n",
                *std::max_element(f.stalls.begin(), f.stalls.end()));
  }
}

// Runs the event loop until done() or the time is up.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

void WindowRun(const qv::test::ScratchFolder& folder, int n, Figures& f) {
  qv::test::SimulatorProcess sim(QV_BENCH_SIMULATOR, SimulatorFolder(folder, n), {});
  for (const auto& [name, value] : qv::test::PortEnvironment(folder.Path(), sim.Link())) {
    qv::test::SetVariable(name, value);
  }
  const std::string data = folder / "Programs.hex";
  qv::serial::QtComPort port;
  qv::test::FakeMessageBoxes boxes;
  qv::window::TMainForm form(port, boxes, folder.Path());
  auto* button = form.findChild<QPushButton*>(QStringLiteral("ProgramButton"));
  auto* notebook = form.findChild<QStackedWidget*>(QStringLiteral("Notebook"));
  form.show();
  if (!RunUntil([&] { return notebook->currentIndex() == 1 && port.IsOpen(); }, 5000ms)) {
    ++f.failed;
    return;
  }

  // The event loop's turns during the check.
  Clock::time_point lastTurn = Clock::now();
  double stall = 0;
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (form.Engine().CheckingImages()) stall = std::max(stall, Ms(now - lastTurn));
    lastTurn = now;
  });
  turns.setTimerType(Qt::PreciseTimer);
  turns.start(5);

  const Clock::time_point start = Clock::now();
  QTest::mouseClick(button, Qt::LeftButton);
  std::optional<double> latency;
  bool stillChecking = false;
  // Set at Start: a window blocked by the check would fire it late.
  QTimer::singleShot(kStopAfter, Qt::PreciseTimer, &form, [&] {
    stillChecking = form.Engine().CheckingImages() &&
                    qv::test::OpenFileOffset(getpid(), data).value_or(0) > 0;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!form.Engine().IsRunning()) latency = Ms(Clock::now() - (start + kStopAfter));
  });
  RunUntil([&] { return latency.has_value() || !form.Engine().IsRunning(); }, 30000ms);
  RunUntil([] { return false; }, 300ms);
  form.close();
  const bool loader = SawLoaderSwitch(sim);
  if (!latency) {
    ++f.failed;
  } else if (!stillChecking) {
    ++f.missed;
  } else {
    f.latencies.push_back(*latency);
    f.stalls.push_back(stall);
  }
  if (loader) ++f.loaderSwitches;
}

// A whole upgrade in the window, its service record kept: the longest time the event loop
// went without a turn from Start to the end of the run, and how the run ended.
struct WholeRunFigures {
  double stallMs = 0;
  double durationS = 0;
  std::string status;
};

std::optional<WholeRunFigures> WholeWindowRun(const qv::test::ScratchFolder& folder, int n) {
  qv::test::SimulatorProcess sim(QV_BENCH_SIMULATOR, SimulatorFolder(folder, n), {});
  for (const auto& [name, value] : qv::test::PortEnvironment(folder.Path(), sim.Link())) {
    qv::test::SetVariable(name, value);
  }
  bool recordProblem = false;
  qv::record::RecordWriter writer(qv::record::RecordRequest{folder / "record.sqlite"},
                                  [&recordProblem](const qv::record::RecordProblem&) { recordProblem = true; });
  qv::record::RunRecorder recorder(
      writer, "window", {},
      [images = folder.Path()](qv::Area area, const std::atomic<bool>& stop) {
        return qv::console::RecordedImageOf(images, area, stop);
      });
  recorder.SetCompleteOnRunEnded(true);
  qv::serial::QtComPort port;
  qv::test::FakeMessageBoxes boxes;
  qv::window::TMainForm form(port, boxes, folder.Path());
  form.SetRunObserver(&recorder);
  auto* button = form.findChild<QPushButton*>(QStringLiteral("ProgramButton"));
  auto* notebook = form.findChild<QStackedWidget*>(QStringLiteral("Notebook"));
  auto* status = form.findChild<QLabel*>(QStringLiteral("ProgramStatus"));
  form.show();
  if (!RunUntil([&] { return notebook->currentIndex() == 1 && port.IsOpen(); }, 5000ms)) {
    return std::nullopt;
  }

  Clock::time_point lastTurn = Clock::now();
  WholeRunFigures figures;
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (form.Engine().IsRunning()) figures.stallMs = std::max(figures.stallMs, Ms(now - lastTurn));
    lastTurn = now;
  });
  turns.setTimerType(Qt::PreciseTimer);
  turns.start(5);
  const Clock::time_point start = Clock::now();
  lastTurn = start;
  QTest::mouseClick(button, Qt::LeftButton);
  RunUntil([&] { return !form.Engine().IsRunning(); }, 300000ms);
  figures.durationS = std::chrono::duration<double>(Clock::now() - start).count();
  figures.status = status->text().toStdString();
  if (!boxes.shown.empty()) figures.status += " (" + boxes.shown.front().text + ")";
  form.SetRunObserver(nullptr);
  form.close();
  writer.Drain(10000ms);
  if (recordProblem) figures.status += " (the service record was not written)";
  SawLoaderSwitch(sim);
  return figures;
}

void HeadlessRun(const qv::test::ScratchFolder& folder, int n, Figures& f) {
  qv::test::SimulatorProcess sim(QV_BENCH_SIMULATOR, SimulatorFolder(folder, n), {});
  const std::string data = folder / "Programs.hex";
  const Clock::time_point start = Clock::now();
  ChildProcess utility(QV_BENCH_UTILITY, {"--headless", "--no-record", "--images", folder.Path()},
                       qv::test::PortEnvironment(folder.Path(), sim.Link()));
  const bool checking = qv::test::WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] { return qv::test::OpenFileOffset(utility.Pid(), data).value_or(0) > 0; },
      Clock::now() + 20s);
  std::this_thread::sleep_until(start + kStopAfter);
  const auto offset = qv::test::OpenFileOffset(utility.Pid(), data);
  const bool stillChecking = checking && offset && *offset > 0 &&
                             static_cast<std::uintmax_t>(*offset) < kImageSize;
  const Clock::time_point signalled = Clock::now();
  utility.Signal(SIGINT);
  const auto status = utility.Wait(Clock::now() + 30s);
  const bool loader = SawLoaderSwitch(sim);
  if (!status || !utility.EndedAt() || status->code != 130) {
    ++f.failed;
  } else if (!stillChecking) {
    ++f.missed;
  } else {
    f.latencies.push_back(Ms(*utility.EndedAt() - signalled));
  }
  if (loader) ++f.loaderSwitches;
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  qv::test::PointAllPortsNowhere();
  QApplication application(argc, argv);

  qv::test::ScratchFolder folder("bench-check-cancel");
  ChildProcess app(QV_BENCH_IMAGE_MAKER, {"--kind", "app", "--out", folder / "Application.hex",
                                          "--size", "262144", "--seed", "2024"});
  ChildProcess data(QV_BENCH_IMAGE_MAKER, {"--kind", "data", "--out", folder / "Programs.hex",
                                           "--size", "65536", "--sections", "2", "--seed", "37"});
  const auto made = [](ChildProcess& p) { return p.Wait(Clock::now() + 30s) == qv::test::Exited(0); };
  if (!made(app) || !made(data)) {
    std::fprintf(stderr, "bench_check_cancel: the images could not be made\n");
    return 1;
  }
  qv::test::PadImageTo(folder / "Programs.hex", kImageSize);

  std::printf("Stop during the check of a 1 GiB Programs.hex, %lld ms after Start\n",
              static_cast<long long>(kStopAfter.count()));
  Figures window;
  Figures headless;
  for (int n = 0; n < runs; ++n) WindowRun(folder, n, window);
  for (int n = 0; n < runs; ++n) HeadlessRun(folder, runs + n, headless);
  Print("window", window, runs);
  Print("headless", headless, runs);

  std::printf("A whole upgrade in the window from the same images, service record kept\n");
  const std::optional<WholeRunFigures> whole = WholeWindowRun(folder, 2 * runs);
  if (whole) {
    std::printf("          ended \"%s\" after %.1f s; longest event-loop stall %.1f ms "
                "(target %.0f ms): %s\n",
                whole->status.c_str(), whole->durationS, whole->stallMs, kTargetMs,
                whole->stallMs <= kTargetMs ? "met" : "MISSED");
  } else {
    std::printf("          could not be run\n");
  }
  const bool ok = window.loaderSwitches == 0 && headless.loaderSwitches == 0 &&
                  window.failed == 0 && headless.failed == 0 && whole &&
                  whole->status == "Programming successful!";
  return ok ? 0 : 1;
}
