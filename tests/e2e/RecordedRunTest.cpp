// The service record as the real utility keeps it against the simulator: an upgrade in full,
// a run killed in the middle of its transfer left "running", a record that cannot be kept
// only a warning, a record that is one of the run's other files refused, and --no-record.
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "RecordLock.h"

namespace qv::e2e {
namespace {

constexpr auto kRunTimeout = 30s;

std::vector<QJsonObject> JsonObjects(const std::string& out) {
  std::vector<QJsonObject> objects;
  for (const std::string& line : Lines(out)) {
    if (!line.empty()) objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  }
  return objects;
}

class RecordedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
    }
    ASSERT_TRUE(MakeImages(folder));
  }

  std::vector<std::string> Upgrade(const std::string& recordOption) const {
    return {"--headless", "--images", folder.Path(), recordOption};
  }

  // The runs of the record, newest first, as --history --json gives them (the result last).
  std::vector<QJsonObject> History() const {
    const RunResult history =
        RunUtility({"--history", "--json", "--record", record}, {}, kRunTimeout);
    EXPECT_EQ(history.status, Exited(0)) << history.err;
    std::vector<QJsonObject> objects = JsonObjects(history.out);
    EXPECT_FALSE(objects.empty());
    if (!objects.empty()) {
      EXPECT_EQ(objects.back()["event"].toString(), "result");
      objects.pop_back();
    }
    return objects;
  }

  ScratchFolder folder;
  std::string record = folder / "record.sqlite";
};

TEST_F(RecordedRunTest, AnUpgradeIsKeptWithItsInstrumentImagesAndOutcome) {
  Simulator sim(folder, {"--once"});
  ASSERT_EQ(sim.Error(), "");
  const RunResult run =
      RunUtility(Upgrade("--record=" + record), PortEnvironment(folder, sim.Link()), kRunTimeout);
  ASSERT_EQ(run.status, Exited(0)) << run.err;

  const std::vector<QJsonObject> runs = History();
  ASSERT_EQ(runs.size(), 1u);
  const QJsonObject& r = runs[0];
  EXPECT_EQ(r["event"].toString(), "record");
  EXPECT_EQ(r["kind"].toString(), "upgrade");
  EXPECT_EQ(r["front_end"].toString(), "console");
  EXPECT_EQ(r["port"].toInt(), 1);
  EXPECT_EQ(r["device"].toString().toStdString(), sim.Link());
  EXPECT_EQ(r["identification"].toString(), "QV/5713 2.10");
  EXPECT_EQ(r["software_before"].toString(), "2.10");
  EXPECT_EQ(r["chemistry_before"].toInt(), 36);
  EXPECT_EQ(r["areas_due"].toString(), "application,data");
  EXPECT_EQ(r["areas_done"].toString(), "application,data");
  EXPECT_EQ(r["application_image"].toString().toStdString(), folder / "Application.hex");
  EXPECT_EQ(r["application_sha256"].toString().toStdString(), Sha256Of(folder / "Application.hex"));
  EXPECT_EQ(r["data_sha256"].toString().toStdString(), Sha256Of(folder / "Programs.hex"));
  EXPECT_EQ(r["outcome"].toString(), "Succeeded");
  EXPECT_EQ(r["exit_code"].toInt(-1), 0);
  EXPECT_GT(r["records_sent"].toInt(), 0);
  EXPECT_FALSE(r["ended_utc"].toString().isEmpty());
  EXPECT_FALSE(r["user"].toString().isEmpty());
}

// kill -9 gives the utility no chance to complete its row: the row written at the start says
// that a run began and never ended.
TEST_F(RecordedRunTest, ARunKilledInTheMiddleOfItsTransferIsLeftRunning) {
  Simulator sim(folder, {"--ack-delay-ms", "200"});
  ASSERT_EQ(sim.Error(), "");
  ChildProcess utility(kUtility, Upgrade("--record=" + record), PortEnvironment(folder, sim.Link()));
  ASSERT_EQ(utility.StartError(), "");
  const bool transferring = WaitFor({&utility.Out(), &utility.Err()},
                                    [&] { return sim.FramesReceived() >= 2; }, Clock::now() + 20s);
  ASSERT_TRUE(transferring) << utility.Out().Text() << utility.Err().Text();
  utility.Signal(SIGKILL);
  const std::optional<ExitStatus> killed = utility.Wait(Clock::now() + 5s);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGKILL);

  const std::vector<QJsonObject> runs = History();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["outcome"].toString(), "running");
  EXPECT_EQ(runs[0]["ended_utc"].toString(), "");
  EXPECT_TRUE(runs[0]["exit_code"].isNull());
  EXPECT_EQ(runs[0]["software_before"].toString(), "2.10");
}

// The record is written on a thread of its own: a lock that outlasts the whole upgrade costs
// the run's row, said once, and nothing of the upgrade.
TEST_F(RecordedRunTest, ARecordAnotherProgramHoldsNeverHoldsUpTheUpgrade) {
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  const auto environment = PortEnvironment(folder, sim.Link());
  ASSERT_EQ(RunUtility({"--identify", "--record", record}, environment, kRunTimeout).status, Exited(0));
  {
    const test::RecordLock held(record);
    const RunResult run = RunUtility(Upgrade("--record=" + record), environment, kRunTimeout);
    EXPECT_EQ(run.status, Exited(0)) << run.err;
    EXPECT_EQ(LastStatus(run.out), "Programming successful!");
    // Once, whichever comes first: the row not written in time, or the record not opened
    // before its lock wait ran out (a slow machine).
    const std::string inTime = "warning: the service record " + record +
                               " cannot be written in time (another program holds it); this run's "
                               "row is left as it was last written\n";
    const std::string opened = "warning: the service record " + record +
                               " cannot be written (database is locked); it is left as it is and this "
                               "run is not recorded\n";
    EXPECT_TRUE(run.err == inTime || run.err == opened) << run.err;
  }
  const std::vector<QJsonObject> runs = History();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["kind"].toString(), "identify");
}

TEST_F(RecordedRunTest, ASignalWhileAnotherProgramHoldsTheRecordEndsTheRunAsAnyStop) {
  Simulator sim(folder, {"--ack-delay-ms", "100"});
  ASSERT_EQ(sim.Error(), "");
  const auto environment = PortEnvironment(folder, sim.Link());
  ASSERT_EQ(RunUtility({"--identify", "--record", record}, environment, kRunTimeout).status, Exited(0));
  const test::RecordLock held(record);
  std::vector<std::string> arguments = Upgrade("--record=" + record);
  arguments.push_back("--json");
  ChildProcess utility(kUtility, arguments, environment);
  ASSERT_EQ(utility.StartError(), "");
  ASSERT_TRUE(WaitFor({&utility.Out(), &utility.Err()}, [&] { return sim.FramesReceived() >= 2; },
                      Clock::now() + 20s));
  utility.Signal(SIGINT);
  EXPECT_EQ(utility.Wait(Clock::now() + 10s), Exited(130));
  const std::vector<QJsonObject> objects = JsonObjects(utility.Out().Text());
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects.back()["event"].toString(), "result");
  EXPECT_EQ(objects.back()["outcome"].toString(), "Cancelled");
  EXPECT_EQ(objects.back()["exit_code"].toInt(), 130);
}

struct UnkeptCase {
  const char* name;
  // Puts something at path that cannot be a record; nullptr: nothing (a missing folder).
  void (*make)(const std::string& path);
  const char* warning;  // after "warning: the service record PATH "
};
void PrintTo(const UnkeptCase& c, std::ostream* out) { *out << c.name; }

class UnkeptRecordTest : public RecordedRunTest, public ::testing::WithParamInterface<UnkeptCase> {};

TEST_P(UnkeptRecordTest, IsAWarningAndTheUpgradeGoesOn) {
  const UnkeptCase& c = GetParam();
  const std::string path = c.make ? record : folder / "missing/record.sqlite";
  if (c.make) c.make(path);
  const std::string before = c.make ? ReadFile(path) : "";
  Simulator sim(folder, {"--once"});
  ASSERT_EQ(sim.Error(), "");
  const RunResult run =
      RunUtility(Upgrade("--record=" + path), PortEnvironment(folder, sim.Link()), kRunTimeout);
  EXPECT_EQ(run.status, Exited(0));
  EXPECT_EQ(LastStatus(run.out), "Programming successful!");
  EXPECT_EQ(run.err, "warning: the service record " + path + " " + c.warning +
                         "; it is left as it is and this run is not recorded\n");
  if (c.make) {
    EXPECT_TRUE(ReadFile(path) == before) << "the file was changed";
  } else {
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Record, UnkeptRecordTest,
    ::testing::Values(
        UnkeptCase{"MissingFolder", nullptr, "cannot be opened (unable to open database file)"},
        UnkeptCase{"NotADatabase",
                   [](const std::string& path) { WriteFile(path, std::string(4096, 'q')); },
                   "is not a service record of this utility, or is damaged (file is not a "
                   "database)"}),
    [](const auto& p) { return std::string(p.param.name); });

// A record that is one of the run's other files (an image, even an empty one, which SQLite
// would take for a new database; the port's device) is left alone and said.
TEST_F(RecordedRunTest, OneOfTheRunsOtherFilesIsNoRecord) {
  WriteFile(folder / "Programs.hex", "");
  std::filesystem::create_symlink(folder / "Application.hex", folder / "application-link");
  const std::string application = ReadFile(folder / "Application.hex");
  const struct {
    std::string record;  // empty: the port's device
    std::string what;
  } cases[] = {
      {folder / "Programs.hex", "the image Programs.hex"},
      {folder / "application-link", "the image Application.hex"},
      {"", "the port's device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Simulator sim(folder, {});
    ASSERT_EQ(sim.Error(), "");
    const std::string path = c.record.empty() ? sim.Link() : c.record;
    const RunResult run =
        RunUtility({"--identify", "--images", folder.Path(), "--port", "1", "--record", path},
                   PortEnvironment(folder, sim.Link()), kRunTimeout);
    EXPECT_EQ(run.status, Exited(0));
    EXPECT_EQ(run.err, "warning: the service record " + path + " is " + c.what +
                           "; it is left as it is and this run is not recorded\n");
    EXPECT_TRUE(ReadFile(folder / "Programs.hex").empty()) << "the empty image was written";
    EXPECT_TRUE(ReadFile(folder / "Application.hex") == application) << "the image was changed";
  }
}

TEST_F(RecordedRunTest, NoRecordKeepsNone) {
  Simulator sim(folder, {"--once"});
  ASSERT_EQ(sim.Error(), "");
  std::map<std::string, std::string> environment = PortEnvironment(folder, sim.Link());
  environment["QV5713_RECORD"] = record;
  const RunResult run = RunUtility(Upgrade("--no-record"), environment, kRunTimeout);
  EXPECT_EQ(run.status, Exited(0)) << run.err;
  EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace qv::e2e
