// window_soak: the real window (production QtComPort and TMainForm) upgrades a long-running
// qv5713-sim again and again, as a user pressing Start would. After each run it checks that
// the instrument received both images byte for byte and samples this process's open
// descriptors and resident memory, which must stay flat over the runs.
//
//   window_soak --runs N --images DIR --received DIR
//
// Port 1 must point at the simulator (QV5713_PORT_1) and the simulator must come back from
// each reset still needing the upgrade (--new-id "QV/5713 2.10" --new-chemistry 36).
// Prints one line per run and a summary; exit code 0 when every run succeeded.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "FaultHarness.h"
#include "window/MainForm.h"
#include "serial/QtComPort.h"
#include "upgrade/UpgradeEngine.h"

namespace {

using qv::faults::Clock;

// Bounds on waits that a working run never comes near.
constexpr int kStartUpMs = 10000;
constexpr int kRunMs = 60000;
constexpr int kReceivedMs = 5000;

// Runs the event loop until done() holds or timeoutMs pass; whether it held. Unlike
// QTest::qWaitFor, which sleeps 10 ms between rounds of events, the loop waits for events
// as the application's own does, so the transfer goes at the pace it would for a user.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  constexpr int kCheckMs = 20;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(kCheckMs);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

struct Sample {
  long descriptors = 0;
  long residentKiB = 0;
};

Sample TakeSample() {
  Sample sample;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++sample.descriptors;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) sample.residentKiB = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return sample;
}

struct Figures {
  long first = 0;
  long last = 0;
  long max = 0;
};

Figures Summarise(const std::vector<long>& values) {
  if (values.empty()) return {};
  return {values.front(), values.back(), *std::max_element(values.begin(), values.end())};
}

int Usage() {
  std::fputs("usage: window_soak --runs N --images DIR --received DIR\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int runs = 0;
  std::string images;
  std::string received;
  const QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--runs") runs = args[i + 1].toInt();
    else if (args[i] == "--images") images = args[i + 1].toStdString();
    else if (args[i] == "--received") received = args[i + 1].toStdString();
    else return Usage();
  }
  if (runs <= 0 || images.empty() || received.empty()) return Usage();

  const std::string expectedApplication =
      qv::faults::S3Lines(qv::faults::ReadFile(images + "/Application.hex"));
  const std::string expectedData = qv::faults::S3Lines(qv::faults::ReadFile(images + "/Programs.hex"));

  qv::serial::QtComPort port;
  qv::test::FakeMessageBoxes boxes;
  qv::window::TMainForm form(port, boxes, images);
  form.show();
  auto* status = form.findChild<QLabel*>(QStringLiteral("ProgramStatus"));
  auto* button = form.findChild<QPushButton*>(QStringLiteral("ProgramButton"));
  // The window finds its port half a second after it is shown, as it does for a user.
  if (!RunUntil([&] { return port.IsOpen() && button->isVisible(); }, kStartUpMs)) {
    std::fprintf(stderr, "window_soak: the window did not open port 1\n");
    return 1;
  }

  std::vector<long> descriptors;
  std::vector<long> resident;
  int failures = 0;
  double slowest = 0;
  double total = 0;
  for (int run = 1; run <= runs; ++run) {
    for (const char* name : {"application.s3", "data.s3"}) {
      std::filesystem::remove(received + "/" + name);
    }
    const std::size_t boxesBefore = boxes.shown.size();
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(button, Qt::LeftButton);
    const bool ended = RunUntil(
        [&] {
          return boxes.shown.size() > boxesBefore ||
                 status->text() == QString::fromStdString(std::string(qv::StatusText(qv::Step::Succeeded)));
        },
        kRunMs);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::string problem;
    if (!ended) {
      problem = "no end within " + std::to_string(kRunMs / 1000) + " s";
    } else if (boxes.shown.size() > boxesBefore) {
      problem = "box: " + boxes.shown.back().text;
    } else {
      // The simulator writes the data image once its reset answer has gone out.
      const bool same = RunUntil(
          [&] {
            return qv::faults::ReadFile(received + "/application.s3") == expectedApplication &&
                   qv::faults::ReadFile(received + "/data.s3") == expectedData;
          },
          kReceivedMs);
      if (!same) problem = "the received images differ from the files";
    }
    const Sample sample = TakeSample();
    descriptors.push_back(sample.descriptors);
    resident.push_back(sample.residentKiB);
    slowest = std::max(slowest, seconds);
    total += seconds;
    if (!problem.empty()) ++failures;
    std::printf("run %3d: %-4s %6.2f s  fds %3ld  VmRSS %6ld kB%s%s\n", run,
                problem.empty() ? "ok" : "FAIL", seconds, sample.descriptors, sample.residentKiB,
                problem.empty() ? "" : "  ", problem.c_str());
    std::fflush(stdout);
  }

  const Figures fds = Summarise(descriptors);
  const Figures rss = Summarise(resident);
  std::printf("window soak: %d runs, %d failed, %.1f s in all, mean %.2f s, slowest %.2f s\n", runs,
              failures, total, total / runs, slowest);
  std::printf("open descriptors: first %ld, last %ld, max %ld\n", fds.first, fds.last, fds.max);
  std::printf("VmRSS kB:         first %ld, last %ld, max %ld\n", rss.first, rss.last, rss.max);
  return failures == 0 ? 0 : 1;
}
