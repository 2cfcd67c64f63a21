// --confirm against the simulator's restart: the instrument that comes back with the new
// software confirms the upgrade; one that comes back with its old version, or not at all
// within the time given, is a warning and exit 4. Never a "$LDR" after the reset.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace qv::e2e {
namespace {

constexpr auto kRunTimeout = 40s;

struct ConfirmCase {
  const char* name;
  std::vector<std::string> simulatorOptions;
  const char* confirm;
  int exitCode;
  // The last line on stdout, or the warning after "did not confirm the upgrade: ".
  const char* confirmed;
  const char* shortfall;
  const char* outcome;  // of the JSON result and the service record
  const char* softwareAfter;
};
void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

const ConfirmCase kConfirmCases[] = {
    // The first question is lost in the restart; the repeated one is answered.
    {"ComesBackAfterARestart", {"--restart-ms", "300"}, "--confirm=15", 0,
     "Confirmed: software 2.24, chemistry set 37", "", "Succeeded", "2.24"},
    {"ComesBackWithItsOldVersion", {"--keep-old-version"}, "--confirm", 4, "",
     "it reports software 2.10, not 2.24 and chemistry set 36, not 37", "NotConfirmed", "2.10"},
    {"DoesNotComeBack", {"--restart-ms", "600000"}, "--confirm=2", 4, "",
     "it did not answer within 2 s", "NotConfirmed", ""},
};

class ConfirmedUpgradeTest : public ::testing::TestWithParam<ConfirmCase> {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
    }
    ASSERT_TRUE(MakeImages(folder));
  }

  ScratchFolder folder;
  std::string record = folder / "record.sqlite";
};

TEST_P(ConfirmedUpgradeTest, AsksAgainAndJudgesWhatComesBack) {
  const ConfirmCase& c = GetParam();
  Simulator sim(folder, c.simulatorOptions);
  ASSERT_EQ(sim.Error(), "");
  const RunResult run = RunUtility(
      {"--headless", "--images", folder.Path(), c.confirm, "--record", record, "--json"},
      PortEnvironment(folder, sim.Link()), kRunTimeout);
  ASSERT_EQ(run.status, Exited(c.exitCode)) << run.err;

  std::vector<QJsonObject> events;
  for (const std::string& line : Lines(run.out)) {
    events.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  }
  const auto confirmation = std::find_if(events.begin(), events.end(), [](const QJsonObject& e) {
    return e["event"].toString() == QLatin1String("confirmation");
  });
  ASSERT_NE(confirmation, events.end()) << run.out;
  EXPECT_EQ((*confirmation)["confirmed"].toBool(), c.exitCode == 0);
  EXPECT_EQ(events.back()["outcome"].toString(), c.outcome);
  EXPECT_EQ(events.back()["exit_code"].toInt(), c.exitCode);
  if (c.exitCode == 0) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.err, "warning: the instrument on port 1 (" + sim.Link() +
                           ") did not confirm the upgrade: " + c.shortfall + "\n");
  }

  // After the reset only what identification asks.
  sim.Stop();
  const std::vector<std::string> commands = sim.CommandsReceived();
  const auto reset = std::find(commands.begin(), commands.end(), "RS");
  ASSERT_NE(reset, commands.end());
  EXPECT_EQ(std::find(reset, commands.end(), "$LDR"), commands.end());

  const RunResult history = RunUtility({"--history", "--json", "--record", record}, {}, kRunTimeout);
  const QJsonObject row = QJsonDocument::fromJson(QByteArray::fromStdString(Lines(history.out)[0])).object();
  EXPECT_EQ(row["outcome"].toString(), c.outcome);
  EXPECT_EQ(row["exit_code"].toInt(), c.exitCode);
  EXPECT_EQ(row["software_after"].toString(), c.softwareAfter);
}

TEST(ConfirmedUpgradeHuman, SaysWhatTheInstrumentConfirmed) {
  if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ScratchFolder folder;
  ASSERT_TRUE(MakeImages(folder));
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  const RunResult run = RunUtility({"--headless", "--images", folder.Path(), "--confirm", "--no-record"},
                                   PortEnvironment(folder, sim.Link()), kRunTimeout);
  ASSERT_EQ(run.status, Exited(0)) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Confirming the upgrade...");
  EXPECT_EQ(lines.back(), "Confirmed: software 2.24, chemistry set 37");
}

INSTANTIATE_TEST_SUITE_P(Headless, ConfirmedUpgradeTest, ::testing::ValuesIn(kConfirmCases),
                         CaseName<ConfirmCase>);

}  // namespace
}  // namespace qv::e2e
