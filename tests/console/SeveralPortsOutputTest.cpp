// What the runs of a console run come to: the exit code of the whole (one port or several),
// the table at the end, and the shared console that keeps each run's lines whole and tagged.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "console/HumanSink.h"
#include "console/JsonSink.h"
#include "console/PortRunSummary.h"
#include "console/SharedConsole.h"

namespace qv::test {
namespace {

// Builds a summary that sets only the port label, outcome, exit code and silence, with the port
// "1" for both label and JSON. value() is taken without a check, so every name passed here must be
// one that OutcomeNamed knows.
console::PortRunSummary Ended(const std::string& outcome, int exitCode, bool silent = false) {
  console::PortRunSummary run;
  run.port = "1";
  run.portJson = "1";
  run.outcome = console::OutcomeNamed(outcome).value();
  run.exitCode = exitCode;
  run.silent = silent;
  return run;
}

TEST(SeveralPortsOutputTest, ExitCodeOfTheWhole) {
  struct Case {
    const char* name;
    std::vector<console::PortRunSummary> runs;
    std::optional<int> signal;
    int exitCode;
  };
  // Precedence shown by the cases: a signal decides over everything, then any failure gives 1
  // (even beside NotConfirmed's 4), then NotConfirmed gives 4. All NothingToUpgrade gives 3, but
  // NothingToUpgrade beside Succeeded gives 0. A silent NoInstrument counts as no failure, while a
  // silent NoConnection or a NoPort beside a success gives 1. When no port answered or none
  // opened, the whole gives 2.
  const std::vector<Case> cases = {
      {"all upgraded or current", {Ended("Succeeded", 0), Ended("NothingToUpgrade", 3)}, {}, 0},
      {"identified", {Ended("Identified", 0), Ended("Identified", 0)}, {}, 0},
      {"all current", {Ended("NothingToUpgrade", 3), Ended("NothingToUpgrade", 3)}, {}, 3},
      {"current and no instrument", {Ended("NothingToUpgrade", 3), Ended("NoInstrument", 2, true)}, {}, 3},
      {"one failed", {Ended("Succeeded", 0), Ended("InstrumentFailed", 1)}, {}, 1},
      {"a failure wins over not confirmed", {Ended("NotConfirmed", 4), Ended("InstrumentFailed", 1)}, {}, 1},
      {"not confirmed", {Ended("Succeeded", 0), Ended("NotConfirmed", 4)}, {}, 4},
      {"no instrument is no failure", {Ended("Succeeded", 0), Ended("NoInstrument", 2, true)}, {}, 0},
      {"a named port that is silent fails", {Ended("Succeeded", 0), Ended("NoConnection", 2, true)}, {}, 1},
      {"a named port that does not open fails", {Ended("Succeeded", 0), Ended("NoPort", 2)}, {}, 1},
      {"none answered", {Ended("NoInstrument", 2, true), Ended("NoConnection", 2, true)}, {}, 2},
      {"none opened", {Ended("NoPort", 2), Ended("NoPort", 2)}, {}, 2},
      {"a signal wins", {Ended("Succeeded", 0), Ended("Cancelled", 143)}, 15, 143},
      // One port: the same rule.
      {"one upgraded", {Ended("Succeeded", 0)}, {}, 0},
      {"one identified", {Ended("Identified", 0)}, {}, 0},
      {"one current", {Ended("NothingToUpgrade", 3)}, {}, 3},
      {"one failed alone", {Ended("WrongModel", 1)}, {}, 1},
      {"one not confirmed", {Ended("NotConfirmed", 4)}, {}, 4},
      {"one silent", {Ended("NoConnection", 2, true)}, {}, 2},
      {"one that does not open", {Ended("NoPort", 2)}, {}, 2},
      {"a refused trace file", {Ended("BadArguments", 2)}, {}, 2},
      {"one stopped", {Ended("Cancelled", 130)}, 2, 130},
  };
  // The signal travels beside the runs. In both signal cases the expected code is 128 plus the
  // signal: 2 gives 130 and 15 gives 143.
  for (const Case& c : cases) EXPECT_EQ(console::ConsoleExitCode(c.runs, c.signal), c.exitCode) << c.name;
}

// The three runs cover an upgraded instrument, one found in its loader, and a silent port with no
// identity.
TEST(SeveralPortsOutputTest, TableSaysWhatEachPortCameTo) {
  console::PortRunSummary upgraded = Ended("Succeeded", 0);
  upgraded.device = "/dev/simUSB0";
  upgraded.before = qv::InstrumentIdentity{false, "QV/5713 2.10", 210, 36, false, true, true};
  upgraded.done = {qv::Area::Application, qv::Area::Data};
  upgraded.seconds = 34.4;
  console::PortRunSummary loader = Ended("ImageError", 1);
  loader.port = "/dev/simS1";
  loader.device = "/dev/simS1";
  loader.before = qv::InstrumentIdentity{true, "", 0, 0, false, true, true};
  loader.seconds = 1;
  console::PortRunSummary empty = Ended("NoInstrument", 2, true);
  empty.port = "8";
  empty.device = "/dev/simS7";
  empty.seconds = 3;
  // Each column is as wide as its widest cell plus two spaces: "/dev/simS1" is 10 characters, so
  // the Port column is 12. Before shows version/chemistry set ("2.10/36"), "loader" when in the
  // loader, or "-" with no identity. Area::Data reads "chemistry set" here but "data" in JSON.
  // Outcome names become words ("Succeeded" to "upgraded"), and 34.4 s shows as 0:34.
  EXPECT_EQ(console::SummaryTable({upgraded, loader, empty}),
            "Port        Device        Before   Done                        Outcome        Time\n"
            "1           /dev/simUSB0  2.10/36  application, chemistry set  upgraded       0:34\n"
            "/dev/simS1  /dev/simS1    loader   -                           image error    0:01\n"
            "8           /dev/simS7    -        -                           no instrument  0:03\n");
  // portJson goes in unquoted, so "1" becomes the number 1. The identity's three trailing flags
  // appear in order as factory_upgrade_required, application_due and chemistry_set_due. The
  // duration is written with three decimals.
  EXPECT_EQ(console::SummaryJson({upgraded}, 0, std::nullopt),
            "{\"event\":\"summary\",\"exit_code\":0,\"ports\":[{\"port\":1,\"device\":\"/dev/simUSB0\","
            "\"in_loader\":false,\"reply\":\"QV/5713 2.10\",\"version\":\"2.10\",\"chemistry_set\":36,"
            "\"factory_upgrade_required\":false,\"application_due\":true,\"chemistry_set_due\":true,"
            "\"done\":[\"application\",\"data\"],"
            "\"outcome\":\"Succeeded\",\"exit_code\":0,\"duration_s\":34.400}]}");
}

// Two sinks share one console, each with its own prefix. Lines come out in call order (port 2
// first here), each whole and tagged.
TEST(SeveralPortsOutputTest, LinesOfEachRunStayWholeAndTagged) {
  std::ostringstream out;
  std::ostringstream err;
  console::SharedConsole console(out, err, false);
  console::HumanSink first(console, "[port 1] ", false, console::Verbosity::Normal);
  console::HumanSink second(console, "[port 2] ", false, console::Verbosity::Normal);
  console::StepFacts checking;
  checking.text = "Checking for instrument...";
  second.Step(checking);
  first.Step(checking);
  console::ProgressFacts erasing;
  erasing.step = "Erasing old chemistries...";
  erasing.percent = 40;
  erasing.position = 4;
  erasing.maximum = 10;
  erasing.erasing = qv::Area::Data;
  // A progress of Area::Data is shown indented two spaces as "erase chemistry set", with percent,
  // position/maximum and elapsed time.
  first.Progress(erasing);
  // A message goes to err. Its first line gets the warning level before the tag, and the text
  // after the blank line gets the second level, "note". The blank line itself is not printed.
  second.Message(console::MessageLevel::Warning, "No connection to instrument.\n\n1. Check instrument power.",
                 console::MessageLevel::Note);
  EXPECT_EQ(out.str(),
            "[port 2] Checking for instrument...\n"
            "[port 1] Checking for instrument...\n"
            "[port 1]   erase chemistry set 40%  4/10  0:00\n");
  EXPECT_EQ(err.str(),
            "warning: [port 2] No connection to instrument.\n"
            "note: [port 2] 1. Check instrument power.\n");
}

TEST(SeveralPortsOutputTest, LiveRowsStayBelowTheLines) {
  std::ostringstream out;
  std::ostringstream err;
  console::SharedConsole::Clock::time_point now{};
  // The clock is injected and held at one instant, so no time passes between calls. This is what
  // holds back the second SetRow below.
  console::SharedConsole console(out, err, true, [&] { return now; });
  const std::size_t one = console.AddRow("port 1", "/dev/simUSB0");
  const std::size_t two = console.AddRow("port 2", "/dev/simUSB1");
  // Rows are drawn on err, one per AddRow in order. A row with no progress shows only its label
  // and device. "40%   0:12, 0:18 left" comes from percent 40, 12 s elapsed and 18 s left.
  console.SetRow(one, console::ProgressRow{"Upgrading instrument software...", 40, 12, 18.0});
  EXPECT_EQ(err.str(),
            "port 1  /dev/simUSB0  Upgrading instrument software...  40%   0:12, 0:18 left\n"
            "port 2  /dev/simUSB1\n");
  err.str("");
  // The same step moving again a moment later waits for the next redraw.
  console.SetRow(one, console::ProgressRow{"Upgrading instrument software...", 41, 12.4, 18.0});
  EXPECT_EQ(err.str(), "");
  // A line goes above the rows: they are taken off and drawn again below it.
  console.Out("[port 2] ", "Checking for instrument...");
  EXPECT_EQ(out.str(), "[port 2] Checking for instrument...\n");
  EXPECT_EQ(err.str(),
            "\x1b[2F\x1b[J"
            "port 1  /dev/simUSB0  Upgrading instrument software...  41%   0:12, 0:18 left\n"
            "port 2  /dev/simUSB1\n");
  err.str("");
  // Together, the two calls draw the rows once more with row two's final text and then erase them
  // all. After that, nothing of the rows is left below the printed lines.
  console.EndRow(two, "no instrument");
  console.EndRows();
  EXPECT_EQ(err.str(),
            "\x1b[2F\x1b[J"
            "port 1  /dev/simUSB0  Upgrading instrument software...  41%   0:12, 0:18 left\n"
            "port 2  /dev/simUSB1  no instrument\n"
            "\x1b[2F\x1b[J");
}

// A device named outright is the port's label, its lines' prefix and its row; whatever it
// holds reaches the terminal escaped (the rows' own cursor moves stay).
TEST(SeveralPortsOutputTest, ADeviceNameNeverDrivesTheTerminal) {
  const std::string device = "/dev/sim\x1b[2J\xc2\x9b" "31m";
  const std::string shown = "/dev/sim\\x1b[2J\\u009b31m";
  std::ostringstream out;
  std::ostringstream err;
  console::SharedConsole console(out, err, true);
  console.AddRow(device, device);
  console.Out("[" + device + "] ", "Port: " + device);
  EXPECT_EQ(out.str(), "[" + shown + "] Port: " + shown + "\n");
  // Row cells are escaped like lines. Only the console's own cursor moves stay raw, as
  // "\x1b[1F\x1b[J" does for the single row here.
  EXPECT_EQ(err.str(), shown + "  " + shown + "\n");
  err.str("");
  // Err goes above the row in the same way as Out: the row is erased, the message is written, and
  // the row is redrawn.
  console.Err("error", "[" + device + "] ", device + ": no such device");
  EXPECT_EQ(err.str(), "\x1b[1F\x1b[J" "error: [" + shown + "] " + shown + ": no such device\n" +
                           shown + "  " + shown + "\n");

  console::PortRunSummary run = Ended("NoPort", 2);
  run.port = device;
  run.device = device;
  // The header line is cut off at its first newline. The column width follows the escaped text,
  // since each cell is followed by exactly two spaces. Seconds are never set, so the time reads
  // 0:00.
  EXPECT_EQ(console::SummaryTable({run}).substr(console::SummaryTable({run}).find('\n') + 1),
            shown + "  " + shown + "  -       -     no port  0:00\n");
}

}  // namespace
}  // namespace qv::test
