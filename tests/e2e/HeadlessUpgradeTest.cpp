// qv5713-upgrade --headless against qv5713-sim over a pseudo-terminal: whole upgrade runs
// as the instrument sees them, the refusals and failures with their exact texts and exit
// codes, a silent line, and a stop by SIGINT in the middle of a transfer.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "LargeImage.h"
#include "OpenFiles.h"

namespace qv::e2e {
namespace {

// A run that passes the loader switch (3 s) and programs both images stays well inside this.
constexpr auto kRunTimeout = 30s;

// The note that follows a failure once the instrument was sent into its loader.
std::string LoaderNote(const Simulator& sim) {
  return "note: the instrument on port 1 (" + sim.Link() +
         ") is waiting in its loader; running the upgrade again finishes it\n";
}

std::vector<std::string> FirstStatus(std::size_t n) {
  return {kFullRunStatus.begin(), kFullRunStatus.begin() + static_cast<std::ptrdiff_t>(n)};
}

class HeadlessUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
    }
    ASSERT_TRUE(MakeImages(folder));
    application = ReadFile(folder / "Application.hex");
    data = ReadFile(folder / "Programs.hex");
  }

  std::vector<std::string> HeadlessArguments() const {
    return {"--headless", "--images", folder.Path()};
  }

  RunResult Run(Simulator& sim) {
    return RunUtility(HeadlessArguments(), PortEnvironment(folder, sim.Link()), kRunTimeout);
  }

  // The images the simulator wrote, against what the image files say must arrive.
  void ExpectReceived(const Simulator& sim, bool applicationDue, bool dataDue) const {
    const std::filesystem::path received = sim.ReceivedFolder();
    if (applicationDue) {
      EXPECT_EQ(ReadFile(received / "application.s3"), S3Lines(application));
      EXPECT_TRUE(ReadFile(received / "application.frames") == ExpectedFrames(application, true))
          << "the application's frames differ from the S3 and S7 lines of Application.hex";
    } else {
      EXPECT_FALSE(std::filesystem::exists(received / "application.frames"));
    }
    if (dataDue) {
      EXPECT_EQ(ReadFile(received / "data.s3"), S3Lines(data));
      EXPECT_TRUE(ReadFile(received / "data.frames") == ExpectedFrames(data, false))
          << "the data frames differ from the S3 and S7 lines of Programs.hex";
    } else {
      EXPECT_FALSE(std::filesystem::exists(received / "data.frames"));
    }
  }

  ScratchFolder folder;
  std::string application;
  std::string data;
};

// ---- Runs that succeed ----------------------------------------------------------------

struct SuccessCase {
  const char* name;
  std::vector<std::string> simulatorOptions;
  std::vector<std::string> status;
  // What the instrument is asked, in order ("" is the empty line).
  std::vector<std::string> commands;
};
void PrintTo(const SuccessCase& c, std::ostream* out) { *out << c.name; }

const SuccessCase kSuccessCases[] = {
    {"BothAreas", {"--id", "QV/5713 2.10", "--chemistry", "36"}, kFullRunStatus,
     {"", "IID", "$PID", "$LDR", "", "AE", "AP", "DE", "DP", "RS"}},
    {"ApplicationOnly", {"--id", "QV/5713 2.10", "--chemistry", "37"},
     {"Checking for instrument...", "Checking instrument model...", "Checking chemistry set...",
      "Switching to program mode...", "Erasing instrument software...",
      "Upgrading instrument software...", "Verifying checksum...", "Reseting the instrument...",
      "Programming successful!"},
     {"", "IID", "$PID", "$LDR", "", "AE", "AP", "RS"}},
    {"DataOnly", {"--id", "QV/5713 2.24", "--chemistry", "36"},
     {"Checking for instrument...", "Checking instrument model...", "Checking chemistry set...",
      "Switching to program mode...", "Erasing old chemistries...", "Upgrading chemistries...",
      "Reseting the instrument...", "Programming successful!"},
     {"", "IID", "$PID", "$LDR", "", "DE", "DP", "RS"}},
    // Found in its loader: no questions, both areas.
    {"LoaderAlreadyRunning", {"--loader"},
     {"Checking for instrument...", "Erasing instrument software...",
      "Upgrading instrument software...", "Verifying checksum...", "Erasing old chemistries...",
      "Upgrading chemistries...", "Reseting the instrument...", "Programming successful!"},
     {"", "AE", "AP", "DE", "DP", "RS"}},
};

class SuccessfulUpgradeTest : public HeadlessUpgradeTest,
                              public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(SuccessfulUpgradeTest, InstrumentReceivesTheDueImagesByteForByte) {
  const SuccessCase& c = GetParam();
  Simulator sim(folder, c.simulatorOptions);
  ASSERT_EQ(sim.Error(), "");

  const RunResult result = Run(sim);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(StatusOnly(result.out), JoinLines(c.status));
  EXPECT_EQ(result.err, "");
  // What was sent, summed up after the last status line.
  const auto records = [](const std::string& text) { return Lines(S3Lines(text)).size(); };
  const bool programmed = std::find(c.commands.begin(), c.commands.end(), "AP") != c.commands.end();
  const bool chemistry = std::find(c.commands.begin(), c.commands.end(), "DP") != c.commands.end();
  const std::string summary = "Sent: application " +
                              std::to_string(programmed ? ExpectedFrames(application, true).size() : 0) +
                              " bytes in " + std::to_string(programmed ? records(application) : 0) +
                              " records, chemistry set " +
                              std::to_string(chemistry ? ExpectedFrames(data, false).size() : 0) + " bytes in " +
                              std::to_string(chemistry ? records(data) : 0) + " records; ";
  EXPECT_EQ(Lines(result.out).back().substr(0, summary.size()), summary);

  EXPECT_EQ(sim.Stop(), Exited(0));
  EXPECT_EQ(sim.CommandsReceived(), c.commands);
  const auto asked = [&](const char* command) {
    return std::find(c.commands.begin(), c.commands.end(), command) != c.commands.end();
  };
  ExpectReceived(sim, asked("AP"), asked("DP"));
}

INSTANTIATE_TEST_SUITE_P(Headless, SuccessfulUpgradeTest, ::testing::ValuesIn(kSuccessCases),
                         CaseName<SuccessCase>);

// Older DOS tools end a file with Ctrl-Z, and editors leave blank lines behind the last
// record: every record is still sent, and the run ends as for the bare file.
struct PaddingCase {
  const char* name;
  const char* bytes;  // behind the last record of Programs.hex
};
void PrintTo(const PaddingCase& c, std::ostream* out) { *out << c.name; }

const PaddingCase kPaddingCases[] = {
    {"CtrlZ", "\x1A"},
    {"BlankLineAndLf", "\r\n\n"},
    {"BlanksAndCtrlZ", "  \t\r\n\x1A\r\n"},
};

class PaddedDataImageTest : public HeadlessUpgradeTest,
                            public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(PaddedDataImageTest, EveryRecordIsSentAndTheRunSucceeds) {
  data += GetParam().bytes;
  WriteFile(folder / "Programs.hex", data);
  Simulator sim(folder, {"--loader"});
  ASSERT_EQ(sim.Error(), "");

  const RunResult result = Run(sim);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(LastStatus(result.out), "Programming successful!");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(sim.Stop(), Exited(0));
  EXPECT_EQ(sim.CommandsReceived(), (std::vector<std::string>{"", "AE", "AP", "DE", "DP", "RS"}));
  ExpectReceived(sim, true, true);
}

INSTANTIATE_TEST_SUITE_P(Headless, PaddedDataImageTest, ::testing::ValuesIn(kPaddingCases),
                         CaseName<PaddingCase>);

// ---- Image folders shared and images changed under a run ------------------------------

// Upgrades started side by side from one installation read the same image folder: each holds
// the images it checked for reading only, so none keeps another out.
TEST_F(HeadlessUpgradeTest, ThreeUpgradesSharingOneImageFolderAllSucceed) {
  constexpr int kRounds = 5;
  constexpr int kUpgrades = 3;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<ScratchFolder>> simFolders;
    std::vector<std::unique_ptr<Simulator>> sims;
    for (int i = 0; i < kUpgrades; ++i) {
      simFolders.push_back(std::make_unique<ScratchFolder>());
      sims.push_back(std::make_unique<Simulator>(*simFolders.back(),
                                                 std::vector<std::string>{"--loader"},
                                                 Simulator::Trace::Off));
      ASSERT_EQ(sims.back()->Error(), "");
    }
    std::vector<std::unique_ptr<ChildProcess>> utilities;
    for (const auto& sim : sims) {
      utilities.push_back(std::make_unique<ChildProcess>(kUtility, HeadlessArguments(),
                                                         PortEnvironment(folder, sim->Link())));
      ASSERT_EQ(utilities.back()->StartError(), "");
    }
    for (int i = 0; i < kUpgrades; ++i) {
      SCOPED_TRACE("upgrade " + std::to_string(i + 1));
      ChildProcess& utility = *utilities[static_cast<std::size_t>(i)];
      EXPECT_EQ(utility.Wait(Clock::now() + kRunTimeout), Exited(0)) << utility.Err().Text();
      EXPECT_EQ(utility.Err().Text(), "");
      EXPECT_EQ(LastStatus(utility.Out().Text()), "Programming successful!");
      Simulator& sim = *sims[static_cast<std::size_t>(i)];
      EXPECT_EQ(sim.Stop(), Exited(0));
      ExpectReceived(sim, true, true);
    }
  }
}

// The images are removed while the instrument erases: what was checked is still sent.
TEST_F(HeadlessUpgradeTest, ImagesRemovedAfterTheCheckAreStillSentWhole) {
  // Slow erase steps give the test its time to act while the instrument erases.
  Simulator sim(folder, {"--loader", "--tick-ms", "200"});
  ASSERT_EQ(sim.Error(), "");
  ChildProcess utility(kUtility, HeadlessArguments(), PortEnvironment(folder, sim.Link()));
  ASSERT_EQ(utility.StartError(), "");

  const bool erasing = WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] { return utility.Out().Text().find("Erasing instrument software...\n") != std::string::npos; },
      Clock::now() + 10s);
  ASSERT_TRUE(erasing) << utility.Out().Text() << utility.Err().Text();
  std::filesystem::remove(folder / "Application.hex");
  std::filesystem::remove(folder / "Programs.hex");

  EXPECT_EQ(utility.Wait(Clock::now() + kRunTimeout), Exited(0)) << utility.Err().Text();
  EXPECT_EQ(utility.Err().Text(), "");
  EXPECT_EQ(LastStatus(utility.Out().Text()), "Programming successful!");
  EXPECT_EQ(sim.Stop(), Exited(0));
  EXPECT_EQ(sim.CommandsReceived(), (std::vector<std::string>{"", "AE", "AP", "DE", "DP", "RS"}));
  ExpectReceived(sim, true, true);
}

// A data image with no record at all is well formed: the run goes on and says that the
// area is erased and nothing written into it.
TEST_F(HeadlessUpgradeTest, ADataImageWithoutRecordsIsSaidBeforeItsAreaIsErased) {
  const std::string programs = folder / "Programs.hex";
  const std::vector<std::string> lines = Lines(ReadFile(programs));
  WriteFile(programs, lines.front() + "\n" + lines.back() + "\n");
  Simulator sim(folder, {"--loader"});
  ASSERT_EQ(sim.Error(), "");
  const RunResult result = Run(sim);
  EXPECT_EQ(result.err, "warning: " + programs +
                            " holds no data records: an upgrade from it erases the area and writes nothing\n");
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(sim.Stop(), Exited(0));
}

// ---- Runs the instrument's answers end ------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> simulatorOptions;
  std::size_t statusLines;  // how many of the full run's status texts come first
  std::string err;
  std::vector<std::string> commands;
  bool inLoader = false;  // the run ends after "$LDR": the note on the loader follows
  int exitCode = 1;
};
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

const RefusalCase kRefusalCases[] = {
    // Nothing to do is no failure, and no success either: exit 3.
    {"NoUpgradeNeeded", {"--id", "QV/5713 2.24", "--chemistry", "37"}, 3,
     "warning: This instrument does not require an upgrade.\n", {"", "IID", "$PID"}, false, 3},
    {"FactoryUpgradeNeeded", {"--id", "QV/5713 0.99", "--chemistry", "12"}, 3,
     "warning: This instrument requires a factory upgrade.\n", {"", "IID", "$PID"}},
    {"WrongModel", {"--id", "QV/5731 2.10"}, 2, "warning: The instrument is not a QV/5713.\n",
     {"", "IID"}},
    {"ApplicationEraseRefused", {"--refuse", "AE"}, 5, "warning: Failed to erase application.\n",
     {"", "IID", "$PID", "$LDR", "", "AE"}, true},
};

class RefusedUpgradeTest : public HeadlessUpgradeTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedUpgradeTest, EndsWithItsMessageAndAsksNothingMore) {
  const RefusalCase& c = GetParam();
  Simulator sim(folder, c.simulatorOptions);
  ASSERT_EQ(sim.Error(), "");

  const RunResult result = Run(sim);
  EXPECT_EQ(result.status, Exited(c.exitCode));
  EXPECT_EQ(StatusOnly(result.out), JoinLines(FirstStatus(c.statusLines)));
  EXPECT_EQ(result.err, c.inLoader ? c.err + LoaderNote(sim) : c.err);

  EXPECT_EQ(sim.Stop(), Exited(0));
  EXPECT_EQ(sim.CommandsReceived(), c.commands);
  EXPECT_EQ(sim.FramesReceived(), 0);
}

INSTANTIATE_TEST_SUITE_P(Headless, RefusedUpgradeTest, ::testing::ValuesIn(kRefusalCases),
                         CaseName<RefusalCase>);

// ---- Damaged images -------------------------------------------------------------------

class DamagedImageTest : public HeadlessUpgradeTest,
                         public ::testing::WithParamInterface<ImageDamage> {};

// Every due image is read through while the instrument still runs its application, so a
// damaged one leaves it untouched: never switched to its loader, nothing erased.
TEST_P(DamagedImageTest, IsRefusedBeforeTheInstrumentIsTouched) {
  const ImageDamage& damage = GetParam();
  const std::string path = folder / (damage.application ? "Application.hex" : "Programs.hex");
  const std::string original = ReadFile(path);
  const std::optional<std::string> damaged = damage.damage(original);
  if (damaged) {
    WriteFile(path, *damaged);
  } else {
    std::filesystem::remove(path);
  }
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");

  const RunResult result = Run(sim);
  EXPECT_EQ(result.status, Exited(1));
  EXPECT_EQ(StatusOnly(result.out), JoinLines(FirstStatus(3)));
  // The message the window shows too, then why, as --check says it.
  EXPECT_EQ(result.err,
            "warning: " + damage.message(path) + "\nnote: " + damage.note(path, original) + "\n");

  EXPECT_EQ(sim.Stop(), Exited(0));
  EXPECT_EQ(sim.CommandsReceived(), (std::vector<std::string>{"", "IID", "$PID"}));
  EXPECT_TRUE(!std::filesystem::exists(sim.ReceivedFolder()) ||
              std::filesystem::is_empty(sim.ReceivedFolder()));
}

INSTANTIATE_TEST_SUITE_P(Headless, DamagedImageTest, ::testing::ValuesIn(kImageDamages),
                         CaseName<ImageDamage>);

// ---- The line -------------------------------------------------------------------------

TEST_F(HeadlessUpgradeTest, NoPortThatOpensExitsWithTwo) {
  std::map<std::string, std::string> environment = PortEnvironment(folder, "");
  // Port 3 does not exist at all; port 4 is held by another program.
  environment["QV5713_PORT_3"] = "";
  test::PseudoTerminal held;
  ASSERT_EQ(held.Error(), "");
  const int holder = ::open(held.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  environment["QV5713_PORT_4"] = held.Slave();

  const RunResult result = RunUtility(HeadlessArguments(), environment, kRunTimeout);
  ::close(holder);
  EXPECT_EQ(result.status, Exited(2));
  EXPECT_EQ(result.out, "");
  // Each port, and why it was not taken.
  std::string expected = "error: No serial ports are available.\n";
  for (int n = 1; n <= 8; ++n) {
    const std::string device = environment["QV5713_PORT_" + std::to_string(n)];
    expected += "note: port " + std::to_string(n) + (device.empty() ? "" : " (" + device + ")") +
                (n == 4 ? ": in use\n" : ": missing\n");
  }
  EXPECT_EQ(result.err, expected);
}

TEST_F(HeadlessUpgradeTest, SilentLineEndsWithTheNoConnectionMessageAfterTheReplyWindow) {
  SilentLine line;
  ASSERT_EQ(line.Error(), "");
  ChildProcess utility(kUtility, HeadlessArguments(), PortEnvironment(folder, line.Slave()));
  ASSERT_EQ(utility.StartError(), "");

  const bool warned = WaitFor({&line.Sent(), &utility.Out(), &utility.Err()},
                              [&] { return utility.Err().Text().size() >= kNoConnectionWarning.size() ||
                                           utility.Err().AtEnd(); },
                              Clock::now() + 10s);
  EXPECT_TRUE(warned);
  EXPECT_EQ(utility.Wait(Clock::now() + 5s), Exited(2)) << "no instrument answered";
  EXPECT_EQ(utility.Out().Text(), "Port 1: " + line.Slave() + "\nChecking for instrument...\n");
  EXPECT_EQ(utility.Err().Text(), kNoConnectionWarning + "note: no answer on port 1 (" + line.Slave() +
                                      "); qv5713-upgrade --list-ports lists the ports that exist, --port picks another\n");
  line.Sent().ReadAvailable();
  EXPECT_EQ(line.Sent().Text(), "\r\n");

  const auto asked = line.Sent().TimeOfByte(2);
  const auto warning = utility.Err().TimeOfByte(1);
  ASSERT_TRUE(asked && warning);
  const std::chrono::duration<double> waited = *warning - *asked;
  EXPECT_GE(waited.count(), 2.9) << "seconds from the empty line to the message";
  EXPECT_LE(waited.count(), 4.0) << "seconds from the empty line to the message";
}

// SIGINT acts as Cancel: nothing more goes out, and the exit code tells the signal.
TEST_F(HeadlessUpgradeTest, SigintInTheTransferStopsItThere) {
  // Late acknowledgements keep the transfer going for long enough, and leave the utility
  // waiting for one when the signal comes.
  Simulator sim(folder, {"--ack-delay-ms", "200"});
  ASSERT_EQ(sim.Error(), "");
  ChildProcess utility(kUtility, HeadlessArguments(), PortEnvironment(folder, sim.Link()));
  ASSERT_EQ(utility.StartError(), "");

  const bool transferring =
      WaitFor({&utility.Out(), &utility.Err()},
              [&] {
                return utility.Out().Text().find("Upgrading instrument software...\n") != std::string::npos &&
                       sim.FramesReceived() >= 3;
              },
              Clock::now() + 20s);
  ASSERT_TRUE(transferring) << utility.Out().Text() << utility.Err().Text();
  const int framesAtSignal = sim.FramesReceived();
  utility.Signal(SIGINT);

  EXPECT_EQ(utility.Wait(Clock::now() + 5s), Exited(130));
  EXPECT_EQ(StatusOnly(utility.Out().Text()), JoinLines(FirstStatus(6)));
  EXPECT_EQ(utility.Err().Text(), "error: stopped by signal 2\n" + LoaderNote(sim));

  // The acknowledgement the utility was waiting for goes out after it has stopped; a
  // utility still sending would answer it with the next frame.
  const std::size_t lastFrame = sim.Log().rfind("] frame ");
  const bool acknowledged = WaitFor(
      {},
      [&] { return sim.Log().find("sent \"OK\\r\\n\"", lastFrame) != std::string::npos; },
      Clock::now() + 3s);
  EXPECT_TRUE(acknowledged) << sim.Log().substr(lastFrame);
  sim.Stop();
  EXPECT_EQ(sim.FramesReceived(), framesAtSignal);
  const std::vector<std::string> commands = sim.CommandsReceived();
  EXPECT_EQ(commands, (std::vector<std::string>{"", "IID", "$PID", "$LDR", "", "AE", "AP"}));
}

// A data image of 1 GiB (its records, then lines of blanks) takes seconds to
// check. SIGINT in the middle of the check stops it there: nothing more is sent, above all
// no "$LDR" that would leave the instrument in its loader. How fast the stop comes is
// measured by bench_check_cancel, not here.
TEST_F(HeadlessUpgradeTest, SigintDuringTheImageCheckStopsItBeforeTheLoaderSwitch) {
  test::PadImageTo(folder / "Programs.hex", std::uintmax_t{1} << 30);
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  ChildProcess utility(kUtility, HeadlessArguments(), PortEnvironment(folder, sim.Link()));
  ASSERT_EQ(utility.StartError(), "");

  const std::string dataPath = folder / "Programs.hex";
  const bool checking = WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] {
        // The run's header reads the images (a SHA-256 of 1 GiB: seconds on a busy machine)
        // before the first command; the check comes after identification.
        return utility.Out().Text().find("Checking chemistry set...\n") != std::string::npos &&
               test::OpenFileOffset(utility.Pid(), dataPath).value_or(0) > 0;
      },
      Clock::now() + 60s);
  ASSERT_TRUE(checking) << "the check of Programs.hex never got going\n"
                        << utility.Out().Text() << utility.Err().Text();
  utility.Signal(SIGINT);

  EXPECT_EQ(utility.Wait(Clock::now() + 5s), Exited(130));
  EXPECT_EQ(StatusOnly(utility.Out().Text()), JoinLines(FirstStatus(3)));
  EXPECT_EQ(utility.Err().Text(), "error: stopped by signal 2\n");
  sim.Stop();
  EXPECT_EQ(sim.CommandsReceived(), (std::vector<std::string>{"", "IID", "$PID"}));
}

}  // namespace
}  // namespace qv::e2e
