// The runs of one console run share each image's check: one read of the file for every run
// due it, each run sending from a file of its own, and a check nobody waits for stopped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SmallImage.h"
#include "console/SharedCheckRunner.h"
#include "console/SharedImageChecks.h"
#include "image/ImageFile.h"

namespace qv::test {
namespace {

using Checked = qv::ImageCheckRunner::Checked;

// Runs the event loop until done is set (or a generous guard runs out).
void WaitUntil(const std::optional<std::vector<Checked>>& done) {
  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(10000);
  while (!done && guard.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

struct CheckingRun {
  explicit CheckingRun(console::SharedImageChecks& checks) : runner(checks) {
    runner.SetHandlers([this](std::vector<Checked> checked) { done = std::move(checked); }, {});
  }
  console::SharedCheckRunner runner;
  std::optional<std::vector<Checked>> done;
};

TEST(SharedImageChecksTest, RunsDueTheSameImageShareOneCheckAndEachGetsAFileOfItsOwn) {
  const ScratchFolder folder;
  folder.Write("Application.hex", kSmallImage);
  folder.Write("Programs.hex", kSmallImage);
  console::SharedImageChecks checks;
  CheckingRun first(checks);
  CheckingRun second(checks);
  CheckingRun third(checks);
  first.runner.Start(folder.Path(), {image::ImageKind::Application, image::ImageKind::Data});
  second.runner.Start(folder.Path(), {image::ImageKind::Application});
  third.runner.Start(folder.Path(), {image::ImageKind::Data});
  for (CheckingRun* run : {&first, &second, &third}) WaitUntil(run->done);

  EXPECT_EQ(checks.ChecksStarted(), 2) << "one check per image, not per run";
  ASSERT_TRUE(first.done && second.done && third.done);
  ASSERT_EQ(first.done->size(), 2u);
  ASSERT_EQ(second.done->size(), 1u);
  ASSERT_EQ(third.done->size(), 1u);
  EXPECT_EQ(first.done->at(0).kind, image::ImageKind::Application);
  EXPECT_EQ(first.done->at(1).kind, image::ImageKind::Data);
  for (const std::vector<Checked>* done : {&*first.done, &*second.done, &*third.done}) {
    for (const Checked& checked : *done) {
      EXPECT_TRUE(checked.result.ok);
      EXPECT_EQ(checked.result.records, 1u);
      EXPECT_TRUE(checked.result.file.IsOpen()) << "each run sends from its own open file";
      EXPECT_EQ(checked.result.content.bytes, first.done->at(0).result.content.bytes);
    }
  }
}

// A damaged image fails the runs due it, and only those.
TEST(SharedImageChecksTest, ADamagedImageFailsOnlyTheRunsDueIt) {
  const ScratchFolder folder;
  folder.Write("Application.hex", kSmallImage);
  folder.Write("Programs.hex", std::string(kS0Line) + "S3090001000001020304EC\r\n" + std::string(kS7Line));
  console::SharedImageChecks checks;
  CheckingRun application(checks);
  CheckingRun both(checks);
  application.runner.Start(folder.Path(), {image::ImageKind::Application});
  both.runner.Start(folder.Path(), {image::ImageKind::Application, image::ImageKind::Data});
  WaitUntil(application.done);
  WaitUntil(both.done);
  ASSERT_TRUE(application.done && both.done);
  ASSERT_EQ(application.done->size(), 1u);
  EXPECT_TRUE(application.done->front().result.ok);
  ASSERT_EQ(both.done->size(), 2u);
  EXPECT_TRUE(both.done->at(0).result.ok);
  EXPECT_FALSE(both.done->at(1).result.ok);
  EXPECT_EQ(both.done->at(1).result.faultLine, 2u);
  EXPECT_FALSE(both.done->at(1).result.file.IsOpen());
}

// A run that is cancelled stops waiting; the check goes on for a run still due it, and one
// that nobody waits for any more is stopped and started anew when asked again.
TEST(SharedImageChecksTest, ACancelledRunLeavesTheCheckToTheOthers) {
  const ScratchFolder folder;
  folder.Write("Application.hex", kSmallImage);
  console::SharedImageChecks checks;
  CheckingRun cancelled(checks);
  CheckingRun staying(checks);
  cancelled.runner.Start(folder.Path(), {image::ImageKind::Application});
  staying.runner.Start(folder.Path(), {image::ImageKind::Application});
  cancelled.runner.Cancel();
  WaitUntil(staying.done);
  ASSERT_TRUE(staying.done);
  EXPECT_TRUE(staying.done->front().result.ok);
  EXPECT_FALSE(cancelled.done) << "no handler after a cancel";
  EXPECT_EQ(checks.ChecksStarted(), 1);

  console::SharedImageChecks fresh;
  CheckingRun alone(fresh);
  alone.runner.Start(folder.Path(), {image::ImageKind::Application});
  alone.runner.Cancel();
  CheckingRun later(fresh);
  later.runner.Start(folder.Path(), {image::ImageKind::Application});
  WaitUntil(later.done);
  ASSERT_TRUE(later.done);
  EXPECT_TRUE(later.done->front().result.ok);
  EXPECT_FALSE(alone.done);
  EXPECT_EQ(fresh.ChecksStarted(), 2) << "the stopped check was forgotten";
}

}  // namespace
}  // namespace qv::test
