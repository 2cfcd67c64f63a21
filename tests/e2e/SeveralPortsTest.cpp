// qv5713-upgrade --headless on several ports at once, each port a simulator of its own:
// a failing instrument leaves the others alone, a port of "all" with nothing behind it is
// no failure, every JSON object names its port, SIGTERM stops every run, a stop while the
// runs start opens nothing more, and a damaged image fails only the ports that need it.
#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "LargeImage.h"
#include "OpenFiles.h"
#include "OpenWatch.h"

namespace qv::e2e {
namespace {

// Given to every RunUtility call here; its status is optional, so each test asserts it holds a
// value before dereferencing it.
constexpr auto kRunTimeout = 40s;

// An instrument on port n: the simulator in a folder of its own.
struct Instrument {
  // Members are initialised in declaration order, so folder exists before sim is built on it;
  // declaring sim above folder would hand the simulator a folder not yet constructed.
  Instrument(int number, const std::vector<std::string>& options, Simulator::Trace trace)
      : n(number), folder("port" + std::to_string(number)), sim(folder, options, trace) {}
  int n;
  ScratchFolder folder;
  Simulator sim;
};

// Shares one images folder among all ports, while each Instrument has a folder of its own; a
// machine without pseudo-terminals skips every test rather than failing it.
class SeveralPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal to run the simulator on (" << why << ")";
    }
    ASSERT_TRUE(MakeImages(images));
  }

  // The Instrument lives on the heap, so the returned reference stays valid when later Add calls
  // grow the vector; a simulator error is only an EXPECT, so the test goes on and fails later
  // where it matters.
  Instrument& Add(int n, const std::vector<std::string>& options,
                  Simulator::Trace trace = Simulator::Trace::Off) {
    instruments.push_back(std::make_unique<Instrument>(n, options, trace));
    EXPECT_EQ(instruments.back()->sim.Error(), "");
    return *instruments.back();
  }

  // Every port nowhere but those of the instruments (and extra).
  std::map<std::string, std::string> Environment(const std::map<int, std::string>& extra = {}) const {
    // Every port variable starts from PortEnvironment with no device, then each instrument
    // overrides its own port's variable, and extra is applied last, so it wins over an instrument
    // on the same number; Environment({{2, silent.Slave()}}) puts a silent line on port 2.
    std::map<std::string, std::string> environment = PortEnvironment(images, "");
    for (const auto& instrument : instruments) {
      environment[test::PortVariableName(instrument->n)] = instrument->sim.Link();
    }
    for (const auto& [n, device] : extra) environment[test::PortVariableName(n)] = device;
    return environment;
  }

  std::vector<std::string> Arguments(std::vector<std::string> more) const {
    // --no-record keeps these runs from writing a service record; the test's own options follow
    // it, and the record test builds its list by hand because it needs --record instead.
    std::vector<std::string> arguments = {"--headless", "--images", images.Path(), "--no-record"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  ScratchFolder images;
  std::vector<std::unique_ptr<Instrument>> instruments;
};

// Every stdout line must parse as a JSON object; one that does not fails the test but is still
// pushed, as an empty object, so the objects stay in the order of the lines.
std::vector<QJsonObject> JsonObjects(const std::string& out) {
  std::vector<QJsonObject> objects;
  for (const std::string& line : Lines(out)) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    EXPECT_TRUE(document.isObject()) << line;
    objects.push_back(document.object());
  }
  return objects;
}

// The results by port, and the summary, which must come last.
struct JsonEnding {
  std::map<int, QJsonObject> results;
  QJsonObject summary;
};

// Results are keyed by their port field; a second result for a port fails the test, and the later
// one replaces the first. The summary is taken only from the very last object, so an empty summary
// tells the caller it was missing or not last.
JsonEnding EndingOf(const std::vector<QJsonObject>& objects) {
  JsonEnding ending;
  for (const QJsonObject& object : objects) {
    if (object["event"] == "result") {
      const int port = object["port"].toInt();
      EXPECT_FALSE(ending.results.count(port)) << "a second result for port " << port;
      ending.results[port] = object;
    }
  }
  if (!objects.empty() && objects.back()["event"] == "summary") ending.summary = objects.back();
  return ending;
}

// The table at the end, each line as its cells, the time column left out.
std::vector<std::vector<std::string>> TableCells(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  bool table = false;
  const std::regex gap("  +");
  for (const std::string& line : Lines(out)) {
    // Once the header is seen the flag stays set, so every later line counts as a table row.
    table = table || line.rfind("Port  ", 0) == 0;
    if (!table) continue;
    std::vector<std::string> cells(std::sregex_token_iterator(line.begin(), line.end(), gap, -1),
                                   std::sregex_token_iterator());
    if (!cells.empty()) cells.pop_back();
    rows.push_back(cells);
  }
  return rows;
}

// Four ports given as two --port options, each doing something different: upgraded, refusing the
// DE command, already current, and closing after 20 frames. The table order 1, 3, 2, 4 then shows
// that the ports keep the order given, not numeric order.
TEST_F(SeveralPortsTest, AFailingInstrumentLeavesTheOthersAlone) {
  Instrument& good = Add(1, {});
  Instrument& refusing = Add(2, {"--refuse", "DE"});
  Instrument& current = Add(3, {"--id", "QV/5713 2.24", "--chemistry", "37"});
  Instrument& vanishing = Add(4, {"--close-after-frames", "20"});
  const RunResult run = RunUtility(Arguments({"--port", "1,3", "--port", "2,4"}), Environment(), kRunTimeout);
  // Any port failing makes the whole exit 1, even though port 1 was upgraded.
  ASSERT_TRUE(run.status) << run.out << run.err;
  EXPECT_EQ(*run.status, Exited(1)) << run.out << run.err;

  // The upgraded instrument got both images whole.
  const std::string application = ReadFile(images / "Application.hex");
  const std::string data = ReadFile(images / "Programs.hex");
  // The frames the simulator saved are compared byte for byte with those expected from each image,
  // so a short or reordered transfer fails here.
  EXPECT_TRUE(ReadFile(std::filesystem::path(good.sim.ReceivedFolder()) / "application.frames") ==
              ExpectedFrames(application, true));
  EXPECT_TRUE(ReadFile(std::filesystem::path(good.sim.ReceivedFolder()) / "data.frames") ==
              ExpectedFrames(data, false));

  // Each port's lines carry its port; the table closes stdout, its ports in the order given.
  for (const std::string& line : Lines(run.out)) {
    // Table lines carry no port tag, so the check of tags stops at the header.
    if (line.rfind("Port  ", 0) == 0) break;
    EXPECT_TRUE(std::regex_search(line, std::regex("^\\[port [1234]\\] "))) << line;
  }
  EXPECT_NE(run.out.find("[port 1] Programming successful!\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[port 2] Erasing old chemistries...\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("warning: [port 2] Failed to erase data.\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("warning: [port 3] This instrument does not require an upgrade.\n"), std::string::npos)
      << run.err;
  for (const std::string& line : Lines(run.err)) {
    // Every stderr line must carry both a severity and a port tag, so an untagged message from any
    // port fails the test.
    EXPECT_TRUE(std::regex_search(line, std::regex("^(warning|error|note): \\[port [1234]\\] "))) << line;
  }
  using Cells = std::vector<std::string>;
  EXPECT_EQ(TableCells(run.out),
            (std::vector<Cells>{
                {"Port", "Device", "Before", "Done", "Outcome"},
                {"1", good.sim.Link(), "2.10/36", "application, chemistry set", "upgraded"},
                {"3", current.sim.Link(), "2.24/37", "-", "current"},
                {"2", refusing.sim.Link(), "2.10/36", "application", "instrument failed"},
                {"4", vanishing.sim.Link(), "2.10/36", "-", "no connection"},
            }))
      << run.out;
}

// Under "all", ports pointed nowhere give no result at all, while port 2 has a line that opens but
// never answers. So exactly three results are expected, and NoInstrument still leaves the exit at
// 0.
TEST_F(SeveralPortsTest, AllPortsSkipsAPortWithoutInstrumentAndTagsEveryEvent) {
  Add(1, {});
  Add(4, {"--id", "QV/5713 2.24", "--chemistry", "37"});
  SilentLine silent;
  ASSERT_EQ(silent.Error(), "");
  const RunResult run =
      RunUtility(Arguments({"--port", "all", "--json"}), Environment({{2, silent.Slave()}}), kRunTimeout);
  ASSERT_TRUE(run.status) << run.out << run.err;
  EXPECT_EQ(*run.status, Exited(0)) << run.out << run.err;

  const std::vector<QJsonObject> objects = JsonObjects(run.out);
  // i + 1 stops before the last object, the summary, which alone may lack a port.
  for (std::size_t i = 0; i + 1 < objects.size(); ++i) {
    EXPECT_TRUE(objects[i].contains("port")) << QJsonDocument(objects[i]).toJson().toStdString();
  }
  const JsonEnding ending = EndingOf(objects);
  ASSERT_EQ(ending.results.size(), 3u) << run.out;
  EXPECT_EQ(ending.results.at(1)["outcome"], "Succeeded");
  EXPECT_EQ(ending.results.at(2)["outcome"], "NoInstrument");
  EXPECT_EQ(ending.results.at(4)["outcome"], "NothingToUpgrade");
  ASSERT_FALSE(ending.summary.isEmpty()) << "the summary is not last:\n" << run.out;
  EXPECT_EQ(ending.summary["exit_code"], 0);
  // The port without an instrument is said once, as a note, not as a failure.
  EXPECT_EQ(run.err.find("[port 2] No connection"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("note: [port 2] no instrument answered on port 2 (" + silent.Slave() + ")\n"),
            std::string::npos)
      << run.err;
}

// Unlike under "all", ports named outright that stay silent are failures, and with none answering
// the exit is 2; the table is its header plus one row for each port.
TEST_F(SeveralPortsTest, NoneAnsweringIsExitTwo) {
  SilentLine one;
  SilentLine two;
  ASSERT_EQ(one.Error() + two.Error(), "");
  const RunResult run = RunUtility(Arguments({"--port", "1,2"}),
                                   Environment({{1, one.Slave()}, {2, two.Slave()}}), kRunTimeout);
  ASSERT_TRUE(run.status) << run.out << run.err;
  EXPECT_EQ(*run.status, Exited(2)) << run.out << run.err;
  // Named ports that do not answer are failures, said as such.
  EXPECT_NE(run.err.find("warning: [port 1] No connection to instrument.\n"), std::string::npos) << run.err;
  const std::vector<std::vector<std::string>> table = TableCells(run.out);
  // Three rows: the header and the two ports.
  ASSERT_EQ(table.size(), 3u) << run.out;
  EXPECT_EQ(table[1].back(), "no connection");
  EXPECT_EQ(table[2].back(), "no connection");
}

// The 200 ms acknowledgement delay keeps both transfers running long enough for SIGTERM to land in
// the middle of them.
TEST_F(SeveralPortsTest, SigtermStopsEveryRun) {
  Instrument& first = Add(1, {"--ack-delay-ms", "200"}, Simulator::Trace::On);
  Instrument& second = Add(3, {"--ack-delay-ms", "200"}, Simulator::Trace::On);
  ChildProcess utility(kUtility, Arguments({"--port", "1,3", "--json"}), Environment());
  ASSERT_EQ(utility.StartError(), "");
  const bool transferring = WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] { return first.sim.FramesReceived() >= 3 && second.sim.FramesReceived() >= 3; },
      Clock::now() + 25s);
  ASSERT_TRUE(transferring) << utility.Out().Text() << utility.Err().Text();
  const int framesAtSignal[] = {first.sim.FramesReceived(), second.sim.FramesReceived()};
  utility.Signal(SIGTERM);
  // 143 is 128 plus SIGTERM's 15, the code the results and summary must carry too.
  EXPECT_EQ(utility.Wait(Clock::now() + 5s), Exited(143)) << utility.Err().Text();

  // The acknowledgements the runs waited for come after the stop and bring no frame.
  const auto settled = Clock::now() + 600ms;
  // With no streams to drain, WaitFor serves as a sleep of 600 ms, longer than the 200 ms
  // acknowledgement delay, so any frame a run sent after its delayed acknowledgement would have
  // arrived by now.
  WaitFor({}, [&] { return Clock::now() >= settled; }, settled + 1s);
  EXPECT_EQ(first.sim.FramesReceived(), framesAtSignal[0]);
  EXPECT_EQ(second.sim.FramesReceived(), framesAtSignal[1]);

  const JsonEnding ending = EndingOf(JsonObjects(utility.Out().Text()));
  ASSERT_EQ(ending.results.size(), 2u) << utility.Out().Text();
  for (const auto& [port, result] : ending.results) {
    EXPECT_EQ(result["outcome"], "Cancelled") << port;
    EXPECT_EQ(result["signal"], 15) << port;
    EXPECT_EQ(result["exit_code"], 143) << port;
  }
  ASSERT_FALSE(ending.summary.isEmpty()) << utility.Out().Text();
  EXPECT_EQ(ending.summary["exit_code"], 143);
  EXPECT_EQ(ending.summary["signal"], 15);
}

// SIGINT while the runs of "all" start (the first reading its large image for the run's
// header): no port is opened after it and no image read again, and every run ends
// cancelled.
TEST_F(SeveralPortsTest, AStopWhileTheRunsStartOpensNothingMore) {
  // 256 << 20 is 268435456 bytes; an image this large keeps port 1's run reading it long enough
  // for SIGINT to arrive before the other runs start.
  test::PadImageTo(images / "Application.hex", std::uintmax_t{256} << 20);
  std::vector<std::unique_ptr<test::PseudoTerminal>> lines;
  std::map<int, std::string> devices;
  std::vector<std::string> watched = {images / "Application.hex", images / "Programs.hex"};
  // Eight pseudo-terminals on ports 1 to 8; each is watched along with both images, so any open
  // after the stop is caught.
  for (int n = 1; n <= 8; ++n) {
    lines.push_back(std::make_unique<test::PseudoTerminal>());
    ASSERT_EQ(lines.back()->Error(), "");
    devices[n] = lines.back()->Slave();
    watched.push_back(lines.back()->Slave());
  }
  test::OpenWatch watch(watched);
  ASSERT_EQ(watch.Error(), "");
  ChildProcess utility(kUtility, Arguments({"--port", "all", "--json"}), Environment(devices));
  ASSERT_EQ(utility.StartError(), "");
  const bool starting = WaitFor(
      {&utility.Out(), &utility.Err()},
      [&] {
        // The run has started once port 1's device is open in the utility and its read offset in
        // Application.hex is past 0; value_or(0) treats an image not yet open as not yet read.
        return test::OpenFileOffset(utility.Pid(), devices[1]).has_value() &&
               test::OpenFileOffset(utility.Pid(), images / "Application.hex").value_or(0) > 0;
      },
      Clock::now() + 60s);
  ASSERT_TRUE(starting) << "port 1's run never read its image\n"
                        << utility.Out().Text() << utility.Err().Text();
  // Clearing the watch just before the signal means only opens after the stop are counted.
  watch.Reset();
  utility.Signal(SIGINT);
  EXPECT_EQ(utility.Wait(Clock::now() + 10s), Exited(130)) << utility.Err().Text();

  EXPECT_EQ(watch.Opened(), std::set<std::string>{}) << "opened after the stop";
  const JsonEnding ending = EndingOf(JsonObjects(utility.Out().Text()));
  // All eight ports must report a result, including those whose runs never opened their port.
  ASSERT_EQ(ending.results.size(), 8u) << utility.Out().Text();
  for (const auto& [port, result] : ending.results) {
    EXPECT_EQ(result["outcome"], "Cancelled") << port;
    EXPECT_EQ(result["exit_code"], 130) << port;
  }
  EXPECT_EQ(ending.summary["exit_code"], 130) << utility.Out().Text();
}

// Three combinations the utility must refuse before it runs anything: the same device named twice,
// --trace with several ports, and "all" mixed with a port number. Each is expected to exit 2, with
// the error as the first stderr line and a BadArguments outcome in the JSON.
TEST_F(SeveralPortsTest, PortsThatCannotBeRunTogetherAreBadArguments) {
  Instrument& instrument = Add(1, {}, Simulator::Trace::On);
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--port", "1," + instrument.sim.Link()},
       "error: --port: port 1 and " + instrument.sim.Link() + " name the same device, " +
           instrument.sim.Link() + "\n"},
      {{"--port", "1,2", "--trace", images / "trace.log"}, "error: --trace goes with one port, not several\n"},
      {{"--port", "all,2"}, "error: --port all cannot be combined with other ports\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = Arguments(c.arguments);
    arguments.push_back("--json");
    const RunResult run = RunUtility(arguments, Environment(), kRunTimeout);
    ASSERT_TRUE(run.status);
    EXPECT_EQ(*run.status, Exited(2)) << run.err;
    EXPECT_EQ(Lines(run.err).front() + "\n", c.error);
    EXPECT_NE(run.out.find("\"outcome\":\"BadArguments\""), std::string::npos) << run.out;
  }
  // Nothing was sent to the instrument.
  instrument.sim.Stop();
  EXPECT_EQ(instrument.sim.CommandsReceived(), std::vector<std::string>{});
}

// The arguments are built by hand because Arguments adds --no-record. Port 5 refuses AE, so the
// runs exit 1, and the history must hold one row for each port with that port's own outcome.
TEST_F(SeveralPortsTest, EachPortKeepsItsOwnRowInTheServiceRecord) {
  Add(2, {});
  Add(5, {"--refuse", "AE"});
  const std::string record = images / "record.sqlite";
  std::vector<std::string> arguments = {"--headless", "--images", images.Path(), "--record", record,
                                        "--port", "2,5"};
  const RunResult run = RunUtility(arguments, Environment(), kRunTimeout);
  ASSERT_TRUE(run.status) << run.out << run.err;
  EXPECT_EQ(*run.status, Exited(1)) << run.err;
  const RunResult history =
      RunUtility({"--history", "--json", "--record", record}, Environment(), kRunTimeout);
  std::map<int, std::string> outcomes;
  // Only record events are kept, so the result object that closes the history output is left out.
  for (const QJsonObject& object : JsonObjects(history.out)) {
    if (object["event"] == "record") outcomes[object["port"].toInt()] = object["outcome"].toString().toStdString();
  }
  EXPECT_EQ(outcomes, (std::map<int, std::string>{{2, "Succeeded"}, {5, "InstrumentFailed"}})) << history.out;
}

// Each instrument is identified first and only the images it is due are read for it: a
// damaged chemistry set fails the port whose instrument needs it, and the port whose
// instrument needs only the application is upgraded.
TEST_F(SeveralPortsTest, ADamagedImageFailsOnlyThePortsThatNeedIt) {
  // Port 1 answers 2.10 with chemistry 37, which needs only the application, while port 2's
  // default answer needs both images. Halving Programs.hex must therefore fail port 2 alone.
  Instrument& applicationOnly = Add(1, {"--id", "QV/5713 2.10", "--chemistry", "37"}, Simulator::Trace::On);
  Instrument& both = Add(2, {}, Simulator::Trace::On);
  const std::string data = ReadFile(images / "Programs.hex");
  WriteFile(images / "Programs.hex", data.substr(0, data.size() / 2));
  const RunResult run = RunUtility(Arguments({"--port", "1,2", "--json"}), Environment(), kRunTimeout);
  ASSERT_TRUE(run.status);
  EXPECT_EQ(*run.status, Exited(1)) << run.err;
  const JsonEnding ending = EndingOf(JsonObjects(run.out));
  ASSERT_EQ(ending.results.size(), 2u) << run.out;
  EXPECT_EQ(ending.results.at(1)["outcome"], "Succeeded") << run.out << run.err;
  EXPECT_EQ(ending.results.at(2)["outcome"], "ImageError") << run.out << run.err;
  EXPECT_TRUE(ReadFile(std::filesystem::path(applicationOnly.sim.ReceivedFolder()) / "application.frames") ==
              ExpectedFrames(ReadFile(images / "Application.hex"), true));
  // The instrument that needs the damaged image was asked who it is, and nothing erased.
  both.sim.Stop();
  const std::vector<std::string> asked = both.sim.CommandsReceived();
  EXPECT_FALSE(asked.empty());
  // Neither erase command, AE nor DE, reached port 2, so its instrument was left untouched.
  for (const std::string& command : asked) EXPECT_TRUE(command != "AE" && command != "DE") << command;
}

// One rule for one port and several: instruments that all answered current exit 3.
TEST_F(SeveralPortsTest, EveryInstrumentCurrentIsExitThreeOnOnePortOrSeveral) {
  Add(1, {"--id", "QV/5713 2.24", "--chemistry", "37"});
  Add(3, {"--id", "QV/5713 2.24", "--chemistry", "37"});
  // Each string literal converts to a std::string for its iteration; the single port and the pair
  // must both give exit 3.
  for (const std::string ports : {"3", "1,3"}) {
    const RunResult run = RunUtility(Arguments({"--port", ports}), Environment(), kRunTimeout);
    ASSERT_TRUE(run.status) << ports;
    EXPECT_EQ(*run.status, Exited(3)) << ports << "\n" << run.out << run.err;
  }
}

}  // namespace
}  // namespace qv::e2e
