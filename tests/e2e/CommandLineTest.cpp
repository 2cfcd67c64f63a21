// qv5713-upgrade's command line as a service engineer or a script meets it: the spellings
// of the options and what a slip of the hand does, --list-ports over pseudo-terminals,
// --port naming a device, the trace file's rules, and an upgrade that outlives a closed
// output and a hangup.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

#include "E2eSupport.h"

namespace qv::e2e {
namespace {

constexpr auto kQuick = 20s;
constexpr auto kRunTimeout = 30s;
// The exit code of "This instrument does not require an upgrade."
constexpr int kNothingToUpgrade = 3;

// Standard error holds only lines a script can sort: errors, warnings and notes.
void ExpectOnlyTaggedLines(const std::string& err) {
  for (const std::string& line : Lines(err)) {
    EXPECT_TRUE(line.rfind("error: ", 0) == 0 || line.rfind("warning: ", 0) == 0 ||
                line.rfind("note: ", 0) == 0)
        << "untagged line on stderr: " << line;
  }
}

// ---- Arguments ------------------------------------------------------------------------

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;  // "IMAGES" stands for a folder with good images
  int exitCode;
  std::string outStart;  // what stdout begins with
  std::string errStart;  // what stderr begins with
};
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

const ArgumentCase kArgumentCases[] = {
    {"ShortHelp", {"-h"}, 0, "Usage: qv5713-upgrade", ""},
    {"LongHelp", {"--help"}, 0, "Usage: qv5713-upgrade", ""},
    {"ShortVersion", {"-V"}, 0, "qv5713-upgrade 2.24\n", ""},
    {"LongVersion", {"--version"}, 0, "qv5713-upgrade 2.24\n", ""},
    {"ImagesWithEquals", {"--check", "--images=IMAGES"}, 0,
     "Image folder: IMAGES (given by --images)\nIMAGES/Application.hex: ", ""},
    {"ImagesWithSpace", {"--check", "--images", "IMAGES"}, 0,
     "Image folder: IMAGES (given by --images)\nIMAGES/Application.hex: ", ""},
    // Quiet: good images say nothing at all.
    {"QuietCheck", {"--check", "-q", "--images", "IMAGES"}, 0, "", ""},
    {"MistypedOption", {"--imagez=IMAGES"}, 2, "", "error: Unknown option 'imagez'.\nnote: Usage: "},
    {"UnknownShortOption", {"-x"}, 2, "", "error: Unknown option 'x'.\nnote: Usage: "},
    {"StrayWord", {"upgrade"}, 2, "", "error: Unknown argument: upgrade\nnote: Usage: "},
    {"PortOutOfRange", {"--headless", "--port", "9"}, 2, "",
     "error: --port needs a port number from 1 to 8 or a device, not 9\n"},
    {"PortWithoutValue", {"--headless", "--port"}, 2, "", "error: Missing value after '--port'.\n"},
    {"EmptyImageFolder", {"--check", "--images="}, 2, "", "error: --images needs a folder\n"},
    // Found out before a port is touched, not after the instrument has been identified.
    {"ImagesIsAFile", {"--check", "--images", "IMAGES/Application.hex"}, 2, "",
     "error: --images IMAGES/Application.hex: not a folder\n"},
    {"ImagesIsMissing", {"--headless", "--port", "1", "--images", "IMAGES/missing"}, 2, "",
     "error: --images IMAGES/missing: not a folder\n"},
    {"NoSuchDevice", {"--headless", "--port", "IMAGES/simUSB9", "--images", "IMAGES"}, 2, "",
     "error: IMAGES/simUSB9: no such device\n"
     "note: qv5713-upgrade --list-ports lists the ports that exist\n"},
    {"TwoModes", {"--headless", "--check"}, 2, "", "error: --check cannot be combined with --headless\n"},
    {"PortWithoutARun", {"--check", "--port", "1"}, 2, "",
     "error: --port goes with --headless, --identify or --history\n"},
    // A script that asked for JSON gets its result object even for a slip of the hand.
    {"MistypedWithJson", {"--headless", "--json", "--prot", "1"}, 2,
     "{\"event\":\"result\",\"outcome\":\"BadArguments\",\"exit_code\":2}\n",
     "error: Unknown option 'prot'.\n"},
};

class ArgumentTest : public ::testing::TestWithParam<ArgumentCase> {
 protected:
  ScratchFolder folder;
};

// Without a display as with one: nothing here ever opens the window.
TEST_P(ArgumentTest, AnswersOnTheConsoleWithItsExitCode) {
  const ArgumentCase& c = GetParam();
  ASSERT_TRUE(MakeImages(folder));
  const std::string images = folder.Path();
  const auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("IMAGES")) != std::string::npos;) text.replace(at, 6, images);
    return text;
  };
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(expand(argument));

  for (const bool display : {true, false}) {
    SCOPED_TRACE(display ? "offscreen display" : "no display at all");
    std::map<std::string, std::string> environment = PortEnvironment(folder, "");
    if (!display) {
      environment["QT_QPA_PLATFORM"] = "xcb";
      environment["DISPLAY"] = "";
      environment["WAYLAND_DISPLAY"] = "";
    }
    const RunResult result = RunUtility(arguments, environment, kQuick);
    EXPECT_EQ(result.status, Exited(c.exitCode)) << result.err;
    EXPECT_EQ(result.out.substr(0, expand(c.outStart).size()), expand(c.outStart));
    EXPECT_EQ(result.err.substr(0, expand(c.errStart).size()), expand(c.errStart));
    if (c.errStart.empty()) {
      EXPECT_EQ(result.err, "");
    }
    if (c.outStart.empty()) {
      EXPECT_EQ(result.out, "");
    }
    ExpectOnlyTaggedLines(result.err);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentTest, ::testing::ValuesIn(kArgumentCases),
                         CaseName<ArgumentCase>);

// A folder whose name is not UTF-8 is the folder the user named: its images are found. The
// byte that is no UTF-8 is shown as an escape, as every such byte that reaches a terminal.
TEST(ImageFolderBytesTest, AFolderNamedInBytesThatAreNotUtf8HoldsItsImages) {
  ScratchFolder scratch;
  const std::string images = scratch / "Pr\xFC" "fstand";
  ASSERT_TRUE(std::filesystem::create_directory(images));
  ScratchFolder made;
  ASSERT_TRUE(MakeImages(made));
  for (const char* name : {"Application.hex", "Programs.hex"}) {
    std::filesystem::copy_file(made / name, images + "/" + name);
  }
  const RunResult result = RunUtility({"--check", "--images", images}, PortEnvironment(scratch, ""), kQuick);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(result.out.find("Image folder: " + scratch / "Pr\\xfcfstand (given by --images)\n"), 0u)
      << result.out;
}

// A bad argument is followed by the whole synopsis of --help, every mode, as notes.
TEST(BadArgumentTest, NotesEveryLineOfTheSynopsis) {
  ScratchFolder folder;
  const auto environment = PortEnvironment(folder, "");
  const RunResult help = RunUtility({"--help"}, environment, kQuick);
  std::string notes = "error: Unknown option 'bogus'.\n";
  for (const std::string& line : Lines(help.out)) {
    if (line.rfind("Usage:", 0) != 0 && line.rfind(' ', 0) != 0) break;
    notes += "note: " + line + "\n";
  }
  notes += "note: qv5713-upgrade --help lists every option\n";
  ASSERT_NE(notes.find("--history"), std::string::npos) << "the synopsis ends with --history";
  const RunResult bad = RunUtility({"--bogus"}, environment, kQuick);
  EXPECT_EQ(bad.status, Exited(2));
  EXPECT_EQ(bad.err, notes);
}

// Without a display the window says so and how to run without one, instead of Qt's abort.
TEST(WindowTest, WithoutADisplayTheWindowIsABadArgument) {
  ScratchFolder folder;
  std::map<std::string, std::string> environment = PortEnvironment(folder, "");
  environment["QT_QPA_PLATFORM"] = "";
  environment["DISPLAY"] = "";
  environment["WAYLAND_DISPLAY"] = "";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--images", folder.Path()}}) {
    const RunResult result = RunUtility(arguments, environment, kQuick);
    EXPECT_EQ(result.status, Exited(2)) << result.err;
    EXPECT_EQ(result.err, "error: no display for the window; --headless runs without one\n");
    EXPECT_EQ(result.out, "");
  }
}

// ---- --list-ports ---------------------------------------------------------------------

class ListPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal (" << why << ")";
    }
  }
  ScratchFolder folder;
};

TEST_F(ListPortsTest, ListsThePortsThatExistWithTheirDeviceAndState) {
  test::PseudoTerminal free;
  test::PseudoTerminal held;
  ASSERT_EQ(free.Error(), "");
  ASSERT_EQ(held.Error(), "");
  // Another program has port 5: it holds the device's lock, as a second utility would.
  const int holder = ::open(held.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  std::map<std::string, std::string> environment = PortEnvironment(folder, free.Slave());
  environment["QV5713_PORT_2"] = folder / "no-such-device";
  environment["QV5713_PORT_5"] = held.Slave();
  const RunResult listed = RunUtility({"--list-ports"}, environment, kQuick);
  EXPECT_EQ(listed.status, Exited(0)) << listed.err;
  EXPECT_EQ(listed.out, "1  " + free.Slave() + "  free\n5  " + held.Slave() + "  in use\n");
  EXPECT_EQ(listed.err, "");

  const RunResult json = RunUtility({"--list-ports", "--json"}, environment, kQuick);
  EXPECT_EQ(json.status, Exited(0)) << json.err;
  std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 3u) << json.out;
  const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(lines[2])).object();
  EXPECT_EQ(result["event"].toString().toStdString(), "result");
  EXPECT_EQ(result["exit_code"].toInt(), 0);
  lines.pop_back();
  const std::pair<int, std::string> expected[] = {{1, free.Slave()}, {5, held.Slave()}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(lines[i])).object();
    EXPECT_EQ(object["event"].toString().toStdString(), "port");
    EXPECT_EQ(object["port"].toInt(), expected[i].first);
    EXPECT_EQ(object["device"].toString().toStdString(), expected[i].second);
    EXPECT_EQ(object["state"].toString().toStdString(), i == 0 ? "free" : "in use");
  }
  ::close(holder);
}

TEST_F(ListPortsTest, NoPortThatExistsIsExitTwo) {
  std::map<std::string, std::string> environment = PortEnvironment(folder, folder / "gone");
  const RunResult listed = RunUtility({"--list-ports"}, environment, kQuick);
  EXPECT_EQ(listed.status, Exited(2));
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err, "error: No serial ports are available.\n");
}

// ---- Runs against the simulator ---------------------------------------------------------

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
    }
    ASSERT_TRUE(MakeImages(folder));
    application = ReadFile(folder / "Application.hex");
    data = ReadFile(folder / "Programs.hex");
  }

  std::vector<std::string> Headless(std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments{"--headless", "--images", folder.Path()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  void ExpectBothImagesReceived(const Simulator& sim) const {
    const std::filesystem::path received = sim.ReceivedFolder();
    EXPECT_TRUE(ReadFile(received / "application.frames") == ExpectedFrames(application, true))
        << "the application's frames differ from Application.hex";
    EXPECT_TRUE(ReadFile(received / "data.frames") == ExpectedFrames(data, false))
        << "the data frames differ from Programs.hex";
  }

  ScratchFolder folder;
  std::string application;
  std::string data;
};

TEST_F(RunTest, APortNamedByItsDeviceIsUsedAsItIs) {
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  // Port 1 points nowhere: only the device given reaches the instrument.
  const RunResult result =
      RunUtility(Headless({"--port", sim.Link()}), PortEnvironment(folder, ""), kRunTimeout);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(LastStatus(result.out), "Programming successful!");
  sim.Stop();
  ExpectBothImagesReceived(sim);
}

// The trace is written only where nothing of value can be lost, and never on the line.
struct TraceCase {
  const char* name;
  // Makes the trace's path in the folder (given the simulator's device link); empty text
  // from why: the file is accepted.
  std::function<std::string(const ScratchFolder& folder, const std::string& link)> make;
  std::string why;
};
void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

const TraceCase kTraceCases[] = {
    {"NewFile", [](const ScratchFolder& f, const std::string&) { return f / "new.trace"; }, ""},
    {"ExistingFileIsEmptiedFirst",
     [](const ScratchFolder& f, const std::string&) {
       WriteFile(f / "old.trace", std::string(100000, 'x'));
       return f / "old.trace";
     },
     ""},
    {"AnImage", [](const ScratchFolder& f, const std::string&) { return f / "Application.hex"; },
     "is the image Application.hex"},
    {"AnImageByALink",
     [](const ScratchFolder& f, const std::string&) {
       std::filesystem::create_symlink(f / "Programs.hex", f / "programs-link");
       return f / "programs-link";
     },
     "is the image Programs.hex"},
    {"ThePortsDevice", [](const ScratchFolder&, const std::string& link) { return link; },
     "is the port's device"},
    {"AFifo",
     [](const ScratchFolder& f, const std::string&) {
       EXPECT_EQ(::mkfifo((f / "fifo").c_str(), 0600), 0);
       return f / "fifo";
     },
     "is not a regular file"},
    {"AFolder",
     [](const ScratchFolder& f, const std::string&) {
       std::filesystem::create_directory(f / "folder");
       return f / "folder";
     },
     "is not a regular file"},
    {"ADevice", [](const ScratchFolder&, const std::string&) { return std::string("/dev/null"); },
     "is not a regular file"},
    {"InAFolderThatIsNotThere",
     [](const ScratchFolder& f, const std::string&) { return f / "nowhere/trace"; },
     "cannot be opened: No such file or directory"},
};

class TraceFileTest : public RunTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceFileTest, OnlyANewOrRegularFileThatIsNoImageNorThePort) {
  const TraceCase& c = GetParam();
  Simulator sim(folder, {"--id", "QV/5713 2.24", "--chemistry", "37"});
  ASSERT_EQ(sim.Error(), "");
  const std::string trace = c.make(folder, sim.Link());
  const RunResult result =
      RunUtility(Headless({"--port", "1", "--trace", trace}), PortEnvironment(folder, sim.Link()),
                 kRunTimeout);
  EXPECT_EQ(ReadFile(folder / "Application.hex"), application) << "the image is untouched";
  EXPECT_EQ(ReadFile(folder / "Programs.hex"), data) << "the image is untouched";
  sim.Stop();
  if (!c.why.empty()) {
    EXPECT_EQ(result.status, Exited(2));
    EXPECT_EQ(result.err, "error: the trace file " + trace + " " + c.why + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(sim.CommandsReceived(), std::vector<std::string>{}) << "nothing went on the line";
    return;
  }
  // An instrument that needs nothing: the run ends early, with its trace.
  EXPECT_EQ(result.status, Exited(kNothingToUpgrade)) << result.err;
  const std::string text = ReadFile(trace);
  EXPECT_EQ(text.rfind("# qv5713-upgrade 2.24 trace\n# started ", 0), 0u) << text;
  EXPECT_NE(text.find("# port 1 (" + sim.Link() + ")\n"), std::string::npos) << text;
  EXPECT_NE(text.find("# Application.hex: " + folder / "Application.hex" + ", " +
                      std::to_string(application.size()) + " bytes, SHA-256 " +
                      Sha256Of(folder / "Application.hex") + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" TX  24 50 49 44 0D 0A  |$PID..|\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("xxx"), std::string::npos) << "the old content is gone";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, TraceFileTest, ::testing::ValuesIn(kTraceCases),
                         CaseName<TraceCase>);

// The service record, however it is named, is no place for a trace: its earlier runs stay.
TEST_F(RunTest, TheTraceIsNeverTheServiceRecord) {
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  const std::string record = folder / "record.sqlite";
  const std::string link = folder / "record-link";
  std::filesystem::create_symlink(record, link);
  const std::string fresh = folder / "new.sqlite";
  const std::vector<std::string> identify = {"--identify", "--images", folder.Path(), "--port", "1"};
  const auto run = [&](const std::vector<std::string>& more, const std::string& recordVariable) {
    std::vector<std::string> arguments = identify;
    arguments.insert(arguments.end(), more.begin(), more.end());
    std::map<std::string, std::string> environment = PortEnvironment(folder, sim.Link());
    if (!recordVariable.empty()) environment["QV5713_RECORD"] = recordVariable;
    return RunUtility(arguments, environment, kRunTimeout);
  };
  const RunResult first = run({"--record", record}, "");
  ASSERT_EQ(first.status, Exited(0)) << first.err;
  const std::string kept = ReadFile(record);

  const struct {
    const char* name;
    std::vector<std::string> more;
    std::string recordVariable;
    std::string trace;
  } cases[] = {
      {"--record", {"--record", record, "--trace", record}, "", record},
      {"QV5713_RECORD, the trace by a link", {"--trace", link}, record, link},
      {"--record by a link", {"--record", link, "--trace", record}, "", record},
      {"both new", {"--record", fresh, "--trace", fresh}, "", fresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.more, c.recordVariable);
    EXPECT_EQ(result.status, Exited(2));
    EXPECT_EQ(result.err, "error: the trace file " + c.trace + " is the service record\n");
    EXPECT_TRUE(ReadFile(record) == kept) << "the record was changed";
  }
}

// A disk that fills up under the trace: said once, the trace closed, the upgrade done.
TEST_F(RunTest, AFullDiskUnderTheTraceDoesNotStopTheUpgrade) {
  const std::filesystem::path small = folder.FsPath() / "small";
  std::filesystem::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small.string()};

  Simulator sim(folder, {}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  const std::string trace = (small / "run.trace").string();
  const RunResult result = RunUtility(Headless({"--trace", trace}), PortEnvironment(folder, sim.Link()),
                                      kRunTimeout);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(LastStatus(result.out), "Programming successful!");
  EXPECT_EQ(result.err, "warning: the trace file " + trace +
                            " cannot be written (No space left on device); it is closed and the "
                            "upgrade goes on\n");
  sim.Stop();
  ExpectBothImagesReceived(sim);
}

// `... | head -1`: the reader goes away after the first line; the upgrade does not.
TEST_F(RunTest, AClosedOutputDoesNotEndTheUpgrade) {
  Simulator sim(folder, {}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  std::vector<std::string> arguments{"-c", "\"$0\" \"$@\" | head -1; exit ${PIPESTATUS[0]}", kUtility};
  for (const std::string& argument : Headless()) arguments.push_back(argument);
  ChildProcess shell("/bin/bash", arguments, PortEnvironment(folder, sim.Link()));
  ASSERT_EQ(shell.StartError(), "");
  EXPECT_EQ(shell.Wait(Clock::now() + kRunTimeout), Exited(0)) << shell.Stderr();
  EXPECT_EQ(shell.Stdout().rfind("Port 1: ", 0), 0u) << shell.Stdout();
  EXPECT_EQ(shell.Stdout().find('\n'), shell.Stdout().size() - 1) << "one line: " << shell.Stdout();
  EXPECT_EQ(shell.Stderr(), "");
  sim.Stop();
  ExpectBothImagesReceived(sim);
}

// A dropped session hangs up mid-transfer: no technician decided to stop.
TEST_F(RunTest, AHangupMidTransferDoesNotEndTheUpgrade) {
  Simulator sim(folder, {}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  ChildProcess utility(kUtility, Headless(), PortEnvironment(folder, sim.Link()));
  ASSERT_EQ(utility.StartError(), "");
  const bool transferring = WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] { return utility.Out().Text().find("Upgrading instrument software...\n") != std::string::npos; },
      Clock::now() + 20s);
  ASSERT_TRUE(transferring) << utility.Out().Text() << utility.Err().Text();
  utility.Signal(SIGHUP);
  EXPECT_EQ(utility.Wait(Clock::now() + kRunTimeout), Exited(0)) << utility.Stderr();
  EXPECT_EQ(LastStatus(utility.Out().Text()), "Programming successful!");
  sim.Stop();
  ExpectBothImagesReceived(sim);
}

// ---- Identity -----------------------------------------------------------------------------

struct IdentifyCase {
  const char* name;
  std::vector<std::string> simulatorOptions;
  std::string identity;  // the line on stdout
  std::vector<std::string> commands;
};
void PrintTo(const IdentifyCase& c, std::ostream* out) { *out << c.name; }

const IdentifyCase kIdentifyCases[] = {
    {"BothDue", {"--id", "QV/5713 2.10", "--chemistry", "36"},
     "Instrument: QV/5713 2.10: software 2.10 -> 2.24 (upgrade), chemistry set 36 -> 37 (upgrade)",
     {"", "IID", "$PID"}},
    {"NothingDue", {"--id", "QV/5713 2.24", "--chemistry", "37"},
     "Instrument: QV/5713 2.24: software 2.24 (current), chemistry set 37 (current); nothing to "
     "upgrade",
     {"", "IID", "$PID"}},
    {"FactoryUpgrade", {"--id", "QV/5713 0.99", "--chemistry", "12"},
     "Instrument: QV/5713 0.99: software 0.99, chemistry set 12; software below 1.00 needs a "
     "factory upgrade",
     {"", "IID", "$PID"}},
    {"InItsLoader", {"--loader"},
     "Instrument: instrument in its loader (an earlier upgrade did not finish); the upgrade "
     "programs the application and the chemistry set",
     {""}},
};

class IdentifyTest : public RunTest, public ::testing::WithParamInterface<IdentifyCase> {};

// --identify asks what identification asks and nothing more: never "$LDR", whatever the
// instrument needs.
TEST_P(IdentifyTest, SaysWhatAnUpgradeWouldDoAndNeverSwitchesToTheLoader) {
  const IdentifyCase& c = GetParam();
  Simulator sim(folder, c.simulatorOptions);
  ASSERT_EQ(sim.Error(), "");
  const RunResult result =
      RunUtility({"--identify", "--port", "1"}, PortEnvironment(folder, sim.Link()), kRunTimeout);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  EXPECT_EQ(Lines(result.out).back(), c.identity);
  EXPECT_EQ(result.err, "");
  sim.Stop();
  EXPECT_EQ(sim.CommandsReceived(), c.commands);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, IdentifyTest, ::testing::ValuesIn(kIdentifyCases),
                         CaseName<IdentifyCase>);

// An upgrade says whom it upgrades, between the questions and the loader switch.
TEST_F(RunTest, AnUpgradeShowsTheIdentityBeforeTheLoaderSwitch) {
  Simulator sim(folder, {"--id", "QV/5713 2.10", "--chemistry", "37"}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  const RunResult result = RunUtility(Headless(), PortEnvironment(folder, sim.Link()), kRunTimeout);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Port 1: " + sim.Link()) << "the port and device before the first command";
  EXPECT_EQ(lines[4], "Instrument: QV/5713 2.10: software 2.10 -> 2.24 (upgrade), chemistry set 37 (current)");
  EXPECT_EQ(lines[5], "Switching to program mode...");
}

// Piped into a log, a transfer still shows that it moves: a plain line now and then, at
// most one per tenth of a step (or per 5 seconds).
TEST_F(RunTest, ALogGetsPlainProgressLines) {
  Simulator sim(folder, {}, Simulator::Trace::Off);
  ASSERT_EQ(sim.Error(), "");
  const RunResult result = RunUtility(Headless(), PortEnvironment(folder, sim.Link()), kRunTimeout);
  EXPECT_EQ(result.status, Exited(0)) << result.err;
  std::string step;
  std::map<std::string, int> linesPerStep;
  for (const std::string& line : Lines(result.out)) {
    if (line.rfind("  ", 0) == 0) {
      ++linesPerStep[step];
      continue;
    }
    step = line;
  }
  for (const char* transfer : {"Upgrading instrument software...", "Upgrading chemistries..."}) {
    EXPECT_GE(linesPerStep[transfer], 5) << transfer << "\n" << result.out;
    EXPECT_LE(linesPerStep[transfer], 10) << transfer << "\n" << result.out;
  }
  EXPECT_EQ(result.err, "") << "no bar where stderr is no terminal";
}

// ---- JSON Lines -------------------------------------------------------------------------

// Every line of stdout an object; the last one the result, whatever the outcome.
std::vector<QJsonObject> JsonLines(const std::string& out) {
  std::vector<QJsonObject> objects;
  for (const std::string& line : Lines(out)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(document.isObject()) << line;
    objects.push_back(document.object());
  }
  return objects;
}

struct JsonCase {
  const char* name;
  std::vector<std::string> simulatorOptions;  // empty name: no simulator on port 1
  std::vector<std::string> arguments;         // after --json; "TRACE" a refused trace path
  int exitCode;
  std::string outcome;
  bool simulator = true;
  bool interrupt = false;  // SIGINT once the application transfer is under way
};
void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.name; }

const JsonCase kJsonCases[] = {
    {"Succeeded", {}, {"--headless"}, 0, "Succeeded"},
    {"NothingToUpgrade", {"--id", "QV/5713 2.24", "--chemistry", "37"}, {"--headless"}, 3,
     "NothingToUpgrade"},
    {"WrongModel", {"--id", "QV/5731 2.10"}, {"--headless"}, 1, "WrongModel"},
    {"EraseRefused", {"--refuse", "AE"}, {"--headless"}, 1, "InstrumentFailed"},
    {"Identified", {}, {"--identify"}, 0, "Identified"},
    {"NoPort", {}, {"--headless"}, 2, "NoPort", false},
    {"TraceRefused", {}, {"--headless", "--trace", "TRACE"}, 2, "BadArguments"},
    {"Interrupted", {"--ack-delay-ms", "20"}, {"--headless"}, 130, "Cancelled", true, true},
};

class JsonTest : public RunTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(JsonTest, EveryRunEndsInAResultObject) {
  const JsonCase& c = GetParam();
  std::optional<Simulator> sim;
  if (c.simulator) {
    sim.emplace(folder, c.simulatorOptions, Simulator::Trace::Off);
    ASSERT_EQ(sim->Error(), "");
  }
  std::vector<std::string> arguments{"--json", "--images", folder.Path()};
  for (const std::string& argument : c.arguments) {
    arguments.push_back(argument == "TRACE" ? folder / "Application.hex" : argument);
  }
  ChildProcess utility(kUtility, arguments, PortEnvironment(folder, sim ? sim->Link() : ""));
  ASSERT_EQ(utility.StartError(), "");
  if (c.interrupt) {
    const bool transferring = WaitFor(
        {&utility.Out(), &utility.Err()},
        [&] { return utility.Out().Text().find("\"area\":\"application\"") != std::string::npos; },
        Clock::now() + 20s);
    ASSERT_TRUE(transferring) << utility.Out().Text();
    utility.Signal(SIGINT);
  }
  const std::optional<ExitStatus> status = utility.Wait(Clock::now() + kRunTimeout);
  EXPECT_EQ(status, Exited(c.exitCode)) << utility.Stderr();

  const std::vector<QJsonObject> objects = JsonLines(utility.Stdout());
  ASSERT_FALSE(objects.empty());
  const QJsonObject& result = objects.back();
  EXPECT_EQ(result["event"].toString().toStdString(), "result");
  EXPECT_EQ(result["outcome"].toString().toStdString(), c.outcome);
  EXPECT_EQ(result["exit_code"].toInt(-1), c.exitCode);
  EXPECT_TRUE(result["duration_s"].isDouble());
  EXPECT_TRUE(result["bytes_sent"].isDouble());
  for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
    EXPECT_NE(objects[i]["event"].toString().toStdString(), "result") << "one result, at the end";
  }
  if (c.outcome == "Succeeded") {
    EXPECT_EQ(result["bytes_sent"].toInteger(), static_cast<qint64>(ExpectedFrames(application, true).size() +
                                                                  ExpectedFrames(data, false).size()));
    EXPECT_EQ(result["application_records"].toInteger(),
              static_cast<qint64>(Lines(S3Lines(application)).size()));
  }
  if (c.interrupt) {
    EXPECT_EQ(result["signal"].toInt(), 2);
  }
  // Every message on stderr is also an event, at its level.
  std::vector<std::string> messages;
  for (const QJsonObject& object : objects) {
    if (object["event"].toString() == "message") {
      messages.push_back(object["level"].toString().toStdString() + ": " +
                         object["text"].toString().toStdString());
    }
  }
  EXPECT_EQ(JoinLines(messages), utility.Stderr());
  ExpectOnlyTaggedLines(utility.Stderr());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, JsonTest, ::testing::ValuesIn(kJsonCases), CaseName<JsonCase>);

// ---- A stop is a stop -------------------------------------------------------------------

// One write(2) to the port's descriptor as strace shows it: asked for and taken.
struct PortWrite {
  long asked = 0;
  long taken = 0;  // 0 when it failed (EAGAIN)
};

// "write(5, "\x0f\x00"..., 255) = 100" on descriptor port, after the process number of
// strace -f; nullopt for any other line.
std::optional<PortWrite> ParsePortWrite(const std::string& line, const std::string& port) {
  if (line.find(" write(" + port + ",") == std::string::npos &&
      line.rfind("write(" + port + ",", 0) != 0) {
    return std::nullopt;
  }
  const std::size_t equals = line.rfind(") = ");
  const std::size_t comma = equals == std::string::npos ? equals : line.rfind(", ", equals);
  if (comma == std::string::npos) return std::nullopt;
  PortWrite write;
  write.asked = std::strtol(line.c_str() + comma + 2, nullptr, 10);
  write.taken = std::max(0L, std::strtol(line.c_str() + equals + 4, nullptr, 10));
  return write;
}

// The lines of strace -f, each call whole: a call that another thread's call cut in two
// ("... <unfinished ...>", later "<... openat resumed>) = 7") is joined again, in the place
// where it began. The utility runs threads of its own (the service record's writer).
std::vector<std::string> WholeCalls(const std::string& text) {
  constexpr std::string_view kUnfinished = " <unfinished ...>";
  constexpr std::string_view kResumed = " resumed>";
  std::vector<std::string> calls;
  std::map<std::string, std::size_t> open;  // process number: where its cut call began
  for (const std::string& line : Lines(text)) {
    const std::string pid = line.substr(0, line.find(' '));
    if (line.ends_with(kUnfinished)) {
      open[pid] = calls.size();
      calls.push_back(line.substr(0, line.size() - kUnfinished.size()));
      continue;
    }
    const std::size_t resumed = line.find(kResumed);
    if (line.find("<... ") != std::string::npos && resumed != std::string::npos && open.count(pid) != 0) {
      calls[open[pid]] += line.substr(resumed + kResumed.size());
      open.erase(pid);
      continue;
    }
    calls.push_back(line);
  }
  return calls;
}

// The port's descriptor, what opening the device link returned, and the line after that
// opening; an empty descriptor when the link was never opened.
struct PortOpening {
  std::string descriptor;
  std::size_t next = 0;
};

PortOpening FindPortOpening(const std::vector<std::string>& lines, const std::string& link) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("openat(") == std::string::npos ||
        line.find("\"" + link + "\"") == std::string::npos) {
      continue;
    }
    const std::size_t equals = line.rfind("= ");
    if (equals != std::string::npos && line[equals + 2] != '-') return {line.substr(equals + 2), i + 1};
  }
  return {};
}

// The driver took less than it was offered: the port's output has backed up.
bool OutputBackedUp(const std::string& calls, const std::string& link) {
  const std::vector<std::string> lines = WholeCalls(calls);
  const PortOpening port = FindPortOpening(lines, link);
  if (port.descriptor.empty()) return false;
  for (std::size_t i = port.next; i < lines.size(); ++i) {
    const std::optional<PortWrite> write = ParsePortWrite(lines[i], port.descriptor);
    if (write && write->taken < write->asked) return true;
  }
  return false;
}

struct StopCase {
  const char* name;
  std::vector<std::string> simulatorOptions;
  // Data bytes per record of the application image, and its size.
  int recordBytes;
  std::size_t applicationSize;
  // Stop only once the driver takes less than it is offered.
  bool afterBackUp;
};

class StopTest : public RunTest, public ::testing::WithParamInterface<StopCase> {};

// The utility's system calls, traced: once SIGINT has arrived, not one byte reaches the
// port's descriptor, whatever acknowledgements were already waiting to be handled and
// whatever the driver had not taken yet; and the figures of the result count what the
// driver took, not what was queued.
TEST_P(StopTest, NoByteReachesThePortAfterSigint) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const StopCase& c = GetParam();
  ASSERT_TRUE(MakeImage("app", folder / "Application.hex", c.applicationSize, 2024, 1, c.recordBytes));
  Simulator sim(folder, c.simulatorOptions);
  ASSERT_EQ(sim.Error(), "");
  const std::string calls = folder / "calls";
  std::vector<std::string> arguments{"-f", "-qq", "-e", "trace=openat,write,close", "-e",
                                     "signal=SIGINT", "-o", calls, "--", kUtility};
  for (const std::string& argument : Headless({"--port", "1", "--json"})) arguments.push_back(argument);
  std::map<std::string, std::string> environment = PortEnvironment(folder, sim.Link());
  // The leak checker of a sanitizer build cannot work under ptrace and fails the run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  ChildProcess strace("/usr/bin/strace", arguments, environment);
  ASSERT_EQ(strace.StartError(), "");
  const bool transferring =
      WaitFor({&strace.Out(), &strace.Err()},
              [&] {
                return strace.Out().Text().find("Upgrading instrument software...") != std::string::npos &&
                       sim.FramesReceived() >= 5 &&
                       (!c.afterBackUp || OutputBackedUp(ReadFile(calls), sim.Link()));
              },
              Clock::now() + 30s);
  if (!transferring && strace.Err().Text().find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << strace.Err().Text();
  }
  ASSERT_TRUE(transferring) << strace.Out().Text() << strace.Err().Text();
  if (c.afterBackUp) {
    // Acknowledgements keep coming: more frames pile up behind the ones the driver refused.
    const auto until = Clock::now() + 300ms;
    WaitFor({&strace.Out(), &strace.Err()}, [&] { return Clock::now() >= until; }, until + 1s);
  }
  // The utility is strace's child: the signal goes to it, not to strace.
  const std::string children = ReadFile("/proc/" + std::to_string(strace.Pid()) + "/task/" +
                                        std::to_string(strace.Pid()) + "/children");
  const pid_t utility = static_cast<pid_t>(std::stol(children));
  ASSERT_EQ(::kill(utility, SIGINT), 0);
  EXPECT_EQ(strace.Wait(Clock::now() + kRunTimeout), Exited(130)) << strace.Stderr();
  sim.Stop();

  const std::vector<std::string> lines = WholeCalls(ReadFile(calls));
  const PortOpening opening = FindPortOpening(lines, sim.Link());
  const std::string& port = opening.descriptor;
  ASSERT_FALSE(port.empty()) << "the port was never opened:\n" << ReadFile(calls);
  bool signalled = false;
  int writesBefore = 0;
  long takenBefore = 0;
  long takenAfter = 0;
  for (std::size_t i = opening.next; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("--- SIGINT") != std::string::npos) signalled = true;
    if (line.find("close(" + port + ")") != std::string::npos) break;
    const std::optional<PortWrite> write = ParsePortWrite(line, port);
    if (!write) continue;
    if (signalled) {
      takenAfter += write->taken;
      ADD_FAILURE() << "written after the signal: " << line;
    } else {
      ++writesBefore;
      takenBefore += write->taken;
    }
  }
  EXPECT_TRUE(signalled) << "the signal is not in the trace";
  EXPECT_GE(writesBefore, 5) << "the transfer was under way";
  EXPECT_EQ(takenAfter, 0) << "bytes that reached the port after the signal";

  // The result's figure is the image bytes the port took: all it took but the commands.
  const std::string out = strace.Out().Text();
  const std::size_t result = out.rfind("{\"event\":\"result\"");
  ASSERT_NE(result, std::string::npos) << out;
  const QJsonObject object =
      QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(result))).object();
  const long imageBytes = static_cast<long>(object.value("bytes_sent").toInteger(-1));
  constexpr long kCommandBytes = 64;
  EXPECT_LE(imageBytes, takenBefore);
  EXPECT_GE(imageBytes, takenBefore - kCommandBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopTest,
    ::testing::Values(
        // Acknowledgements come when the instrument has read the frame.
        StopCase{"AcknowledgementsWaiting", {}, 0, 128 * 1024, false},
        // An instrument (or adapter) that acknowledges without reading: long records pile
        // up in the driver until it takes no more.
        StopCase{"OutputBackedUp", {"--deaf-after-frames", "5", "--deaf-ack-ms", "12"}, 250,
                 8 * 1024 * 1024, true}),
    CaseName<StopCase>);

// The path the main thread of process pid is opening, while it is inside openat(2): read
// from its memory at the call's path argument. Empty at any other moment.
std::string PathBeingOpened(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::istringstream call(ReadFile(proc + "/syscall"));
  long number = -1;
  std::string directory;
  std::string address;
  if (!(call >> number >> directory >> address) || number != SYS_openat) return {};
  const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return {};
  std::string path;
  const off_t at = static_cast<off_t>(std::stoull(address, nullptr, 16));
  char c = 0;
  while (path.size() < 4096 && ::pread(memory, &c, 1, at + static_cast<off_t>(path.size())) == 1 && c != 0) {
    path.push_back(c);
  }
  ::close(memory);
  return path;
}

// A stop that comes while the port is being opened, before a byte has been sent: the run
// ends as a stop (exit 130 and its result), the instrument is sent nothing, and the trace
// holds its header, says why the images were not digested and that the signal stopped it.
// strace holds the opening of the port's device for a few seconds; the signal is sent once
// the utility is inside it.
TEST_F(RunTest, ASigintWhileThePortOpensEndsTheRunBeforeAnyByte) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  Simulator sim(folder, {});
  ASSERT_EQ(sim.Error(), "");
  const std::string trace = folder / "run.trace";
  std::vector<std::string> arguments{"-f", "-qq", "-o", folder / "calls", "-P", sim.Link(),
                                     "-e", "trace=openat", "-e", "inject=openat:delay_enter=5000000",
                                     "--", kUtility};
  for (const std::string& argument : Headless({"--port", "1", "--json", "--trace", trace})) {
    arguments.push_back(argument);
  }
  std::map<std::string, std::string> environment = PortEnvironment(folder, sim.Link());
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  ChildProcess strace("/usr/bin/strace", arguments, environment);
  ASSERT_EQ(strace.StartError(), "");
  // strace's children: the utility, and at its start a short-lived probe of its own.
  pid_t utility = 0;
  const bool opening = WaitFor(
      {&strace.Out(), &strace.Err()},
      [&] {
        std::istringstream children(ReadFile("/proc/" + std::to_string(strace.Pid()) + "/task/" +
                                             std::to_string(strace.Pid()) + "/children"));
        for (pid_t child = 0; children >> child;) {
          if (PathBeingOpened(child) == sim.Link()) utility = child;
        }
        return utility != 0;
      },
      Clock::now() + kQuick);
  if (!opening && strace.Err().Text().find("ptrace") != std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << strace.Err().Text();
  }
  ASSERT_TRUE(opening) << ReadFile(folder / "calls") << strace.Err().Text();
  ASSERT_EQ(::kill(utility, SIGINT), 0);
  EXPECT_EQ(strace.Wait(Clock::now() + kRunTimeout), Exited(130)) << strace.Stderr();
  sim.Stop();

  EXPECT_EQ(sim.CommandsReceived(), std::vector<std::string>{}) << "the instrument was sent nothing";
  const std::string out = strace.Out().Text();
  const std::size_t result = out.rfind("{\"event\":\"result\"");
  ASSERT_NE(result, std::string::npos) << out;
  const QJsonObject object =
      QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(result))).object();
  EXPECT_EQ(object.value("outcome").toString(), "Cancelled") << out;
  EXPECT_EQ(object.value("exit_code").toInt(), 130) << out;

  const std::string text = ReadFile(trace);
  EXPECT_EQ(text.rfind("# qv5713-upgrade ", 0), 0u) << text;
  for (const std::string& expected :
       {"# port 1 (" + sim.Link() + ")\n",
        "# Application.hex: " + std::string(folder / "Application.hex") + ", not read: stopped\n",
        "# Programs.hex: " + std::string(folder / "Programs.hex") + ", not read: stopped\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("TX "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("# stopped by signal 2\n")) << text;
}

}  // namespace
}  // namespace qv::e2e
