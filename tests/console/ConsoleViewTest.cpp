// The engine's view on a console: status lines, progress, messages, JSON Lines, the summary.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console/ConsoleView.h"
#include "console/HumanSink.h"
#include "console/JsonSink.h"
#include "upgrade/RunReport.h"

namespace qv::test {
namespace {

TEST(ConsoleViewTest, PrintsEachNewStatusOnceAndMessagesAsLines) {
  std::ostringstream out;
  std::ostringstream err;
  // In ConsoleStyle the first flag draws the progress bar on err and the second writes JSON Lines
  // on out, as the later tests show; with neither, status lines go to out and messages to err.
  console::ConsoleView view(out, err, console::ConsoleStyle{false, false, console::Verbosity::Normal});
  // An idle view prints nothing.
  view.ShowIdle();
  view.SetStatus(Step::CheckingForInstrument);
  // The same status again adds no line; only a change of step is printed.
  view.SetStatus(Step::CheckingForInstrument);
  // The text is split at each line break: its first line becomes the warning, and every later line
  // that is not blank becomes a note.
  view.ShowWarning("No connection to instrument.\r\n\r\n1. Check instrument power.\r\n4. Try again.");
  EXPECT_EQ(out.str(), "Checking for instrument...\n");
  EXPECT_EQ(err.str(),
            "warning: No connection to instrument.\nnote: 1. Check instrument power.\n"
            "note: 4. Try again.\n")
      << "one warning, its advice as notes, the blank line left out";
}

// Before its first command a run says which port and device it uses; with --json the run
// event adds the version, the start time in UTC and each image's SHA-256.
TEST(ConsoleViewTest, TheRunStartsWithItsPortDeviceAndImages) {
  // Port number, device, the device as described to a person, and each image with its SHA-256 when
  // one was computed; the second image has none.
  const console::RunHeader header{1, "/dev/simUSB0", "/dev/simUSB0 (FT232R USB UART)",
                         {{"/i/Application.hex", "ab12"}, {"/i/Programs.hex", std::nullopt}}};
  std::ostringstream out;
  std::ostringstream err;
  console::ConsoleView human(out, err, console::ConsoleStyle{false, false, console::Verbosity::Normal});
  human.RunStarted(header);
  // The human line uses the description, while the JSON event below carries the bare device.
  EXPECT_EQ(out.str(), "Port 1: /dev/simUSB0 (FT232R USB UART)\n");

  std::ostringstream json;
  console::ConsoleView machine(json, err, console::ConsoleStyle{false, true, console::Verbosity::Normal});
  machine.RunStarted(header);
  // An image with no hash has no sha256 key at all rather than a null; the start time is matched
  // only in its shape, to the second and ending in Z.
  const std::regex expected(
      R"(\{"event":"run","version":"2\.24","start":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","port":1,)"
      R"("device":"/dev/simUSB0","images":\[\{"path":"/i/Application.hex","sha256":"ab12"\},)"
      R"(\{"path":"/i/Programs.hex"\}\]\}\n)");
  EXPECT_TRUE(std::regex_match(json.str(), expected)) << json.str();
  EXPECT_EQ(err.str(), "");
}

TEST(ConsoleViewTest, DrawsProgressOnlyWhenAskedAndClearsItBeforeALine) {
  std::ostringstream out;
  std::ostringstream err;
  console::ConsoleView view(out, err, console::ConsoleStyle{true, false, console::Verbosity::Normal});
  // Position 5 of maximum 10 is drawn as 50%.
  view.SetProgress(5, 10);
  EXPECT_NE(err.str().find("] 50%"), std::string::npos);
  view.SetStatus(Step::VerifyingApplication);
  view.ShowWarning("x");
  // The text after the last carriage return is the warning alone, so nothing of the bar shares its
  // line.
  EXPECT_EQ(err.str().substr(err.str().rfind('\r') + 1), "warning: x\n");
}

// The bar never reaches the terminal's last column, so it never wraps into a new line at
// each redraw: the bytes go first, then the bar narrows.
TEST(ConsoleViewTest, TheBarFitsTheTerminalsWidth) {
  // The full bar below is 77 characters: 32 for the bracketed cells, 4 for the percent, then the
  // 22-character detail and the 15-character times, each after two blanks.
  const std::string detail = "1520 bytes, 40 records";
  const std::string time = "0:10, 0:15 left";
  struct Case {
    int columns;
    std::string bar;
  };
  // A width of 0 fits everything. At 77 the byte detail goes, leaving 53 characters; at 40 the bar
  // narrows from 30 cells with 12 filled to 16 cells with 6 filled; at 30 the bar goes; at 10 the
  // time left goes too, leaving 9 characters.
  const Case cases[] = {
      {0, "[############..................] 40%  1520 bytes, 40 records  0:10, 0:15 left"},
      {120, "[############..................] 40%  1520 bytes, 40 records  0:10, 0:15 left"},
      {78, "[############..................] 40%  1520 bytes, 40 records  0:10, 0:15 left"},
      {77, "[############..................] 40%  0:10, 0:15 left"},
      {40, "[######..........] 40%  0:10, 0:15 left"},
      {30, "40%  0:10, 0:15 left"},
      {10, "40%  0:10"},
  };
  for (const Case& c : cases) {
    const std::string bar = console::FittedBar(40, detail, time, c.columns);
    EXPECT_EQ(bar, c.bar) << c.columns;
    if (c.columns > 0) {
      // Checked only where a width is known; at 78 the 77-character bar passes by one.
      EXPECT_LT(bar.size(), static_cast<std::size_t>(c.columns)) << c.columns;
    }
  }
}

// A message leaves the bar on screen as the state it is about; a new step clears it.
TEST(ConsoleViewTest, AFailureLeavesTheLastBarOnScreen) {
  std::ostringstream out;
  std::ostringstream err;
  console::SharedConsole console(out, err, false);
  // The view takes ownership of this sink, which writes through the shared console, so its text
  // lands in out and err above.
  console::ConsoleView view(std::make_unique<console::HumanSink>(
      console, "", true, console::Verbosity::Normal, console::HumanSink::Clock::now, [] { return 100; }));
  view.SetStatus(Step::ProgrammingData);
  view.SetProgress(40, 100);
  view.ShowWarning("Failed to program data.");
  // The first carriage return starts the bar, whose first cells are filled at 40%.
  EXPECT_EQ(err.str().substr(err.str().find('\r') + 1, 4), "[###");
  EXPECT_NE(err.str().find("40%"), std::string::npos);
  // The last line, found from the newline before the final one, is the warning alone, so the bar
  // was ended with a newline rather than overwritten.
  EXPECT_EQ(err.str().substr(err.str().rfind('\n', err.str().size() - 2) + 1), "warning: Failed to program data.\n")
      << "the bar ends its own line above the message";
  EXPECT_EQ(err.str().find("\r  "), std::string::npos) << "the bar is not blanked";
}

// A clock the test moves.
struct TestClock {
  // Starts at the clock's epoch and moves only when a test adds to it, so elapsed and remaining
  // times come out exact.
  console::ConsoleView::Clock::time_point now{};
  console::ConsoleView::NowFunction Function() {
    // The function keeps a pointer to this clock, which must outlive every view it is given to.
    return [this] { return now; };
  }
};

TEST(ConsoleViewTest, WithoutATerminalProgressIsAPlainLineEveryTenthOrFiveSeconds) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  // With the bar off, progress becomes plain lines on out under the current step.
  console::ConsoleView view(out, err, console::ConsoleStyle{false, false, console::Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::ProgrammingApplication);
  // Each percent follows one more 38-byte record, so at 10% the count is 10 records and 380 bytes.
  // Lines appear at 10% and 20% only, and the KiB figure shows 0 for 380 bytes and 1 for 760.
  for (int percent = 1; percent <= 25; ++percent) {
    view.Sent(qv::Area::Application, 38, true);
    view.SetProgress(percent, 100);
  }
  // Six seconds on, 26% is printed though it is no tenth, since more than five seconds have
  // passed; 27% at the same time is not.
  clock.now += std::chrono::seconds(6);
  view.SetProgress(26, 100);
  view.SetProgress(27, 100);
  // An erase names its area too.
  view.SetStatus(Step::ErasingData);
  // An erase has no bytes, so its line gives position over maximum: 4/10 is 40%.
  view.SetProgress(4, 10);
  EXPECT_EQ(out.str(),
            "Upgrading instrument software...\n"
            "  application 10% 0 KiB  380 bytes, 10 records  0:00\n"
            "  application 20% 1 KiB  760 bytes, 20 records  0:00\n"
            "  application 26% 1 KiB  950 bytes, 25 records  0:06\n"
            "Erasing old chemistries...\n"
            "  erase chemistry set 40%  4/10  0:00\n");
  EXPECT_EQ(err.str(), "") << "no bar on what is no terminal";
}

TEST(ConsoleViewTest, TheBarShowsBytesRecordsElapsedAndTimeLeft) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  console::ConsoleView view(out, err, console::ConsoleStyle{true, false, console::Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::ProgrammingData);
  // 40 records of 38 bytes make the 1520 bytes the bar shows.
  for (int i = 0; i < 40; ++i) view.Sent(qv::Area::Data, 38, true);
  clock.now += std::chrono::seconds(10);
  // At 40% after 10 seconds, the remaining 60% is estimated at 10 × 60 / 40 = 15 seconds.
  view.SetProgress(40, 100);
  // The bar is the text after the last carriage return; trailing blanks are cut before it is
  // compared.
  const std::string bar = err.str().substr(err.str().rfind('\r') + 1);
  EXPECT_EQ(bar.substr(0, bar.find_last_not_of(' ') + 1),
            "[############..................] 40%  1520 bytes, 40 records  0:10, 0:15 left");
}

TEST(ConsoleViewTest, QuietShowsOnlyWarningsAndErrors) {
  std::ostringstream out;
  std::ostringstream err;
  console::ConsoleView view(out, err, console::ConsoleStyle{false, false, console::Verbosity::Quiet});
  view.SetStatus(Step::CheckingForInstrument);
  // The fields are in loader, reply, version 210 shown as 2.10, chemistry set 36, factory upgrade
  // required, application due and chemistry set due, as the JSON test spells them out.
  view.Identified(qv::InstrumentIdentity{false, "QV/5713 2.10", 210, 36, false, true, true});
  view.SetProgress(50, 100);
  qv::RunReport succeeded;
  succeeded.outcome = qv::RunOutcome::Succeeded;
  // Even the success summary is dropped in quiet mode.
  view.RunEnded(succeeded);
  view.ShowWarning("w");
  view.Error("e");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "warning: w\nerror: e\n");
}

TEST(ConsoleViewTest, JsonLinesCarryEveryEventAndEndInTheResult) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  console::ConsoleView view(out, err, console::ConsoleStyle{false, true, console::Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::CheckingForInstrument);
  // The reply holds quotes, which the JSON must escape.
  view.Identified(qv::InstrumentIdentity{false, "QV/5713 \"2.10\"", 210, 36, false, true, false});
  view.SetStatus(Step::ProgrammingApplication);
  view.Sent(qv::Area::Application, 38, true);
  view.SetProgress(1, 100);
  view.ShowWarning("Failed to program application.");
  // The clock has not moved before this, so every time_s and elapsed_s is 0.000; these 2.5 s
  // become the result's duration.
  clock.now += std::chrono::milliseconds(2500);
  qv::RunReport failed;
  failed.outcome = qv::RunOutcome::InstrumentFailed;
  // SentTo gives the area's bytes and records to set; the result's bytes_sent is the sum over the
  // areas, here 38 plus 0.
  failed.SentTo(qv::Area::Application) = {38, 1};
  view.Result(console::ConsoleOutcome::InstrumentFailed, 1, std::nullopt, &failed);
  EXPECT_EQ(out.str(),
            "{\"event\":\"status\",\"text\":\"Checking for instrument...\",\"time_s\":0.000}\n"
            "{\"event\":\"identity\",\"in_loader\":false,\"reply\":\"QV/5713 \\\"2.10\\\"\","
            "\"version\":\"2.10\",\"chemistry_set\":36,\"factory_upgrade_required\":false,"
            "\"application_due\":true,\"chemistry_set_due\":false}\n"
            "{\"event\":\"status\",\"text\":\"Upgrading instrument software...\",\"time_s\":0.000}\n"
            "{\"event\":\"progress\",\"step\":\"Upgrading instrument software...\",\"percent\":1,"
            "\"position\":1,\"maximum\":100,\"area\":\"application\",\"bytes\":38,\"records\":1,"
            "\"elapsed_s\":0.000}\n"
            "{\"event\":\"message\",\"level\":\"warning\",\"text\":\"Failed to program application.\"}\n"
            "{\"event\":\"result\",\"outcome\":\"InstrumentFailed\",\"exit_code\":1,\"bytes_sent\":38,"
            "\"application_bytes\":38,\"application_records\":1,\"data_bytes\":0,\"data_records\":0,"
            "\"duration_s\":2.500}\n");
  EXPECT_EQ(err.str(), "warning: Failed to program application.\n") << "messages go to stderr as well";
}

// The summary and the result say what the run's report counts (what the port took), not
// what the view saw queued on the way.
TEST(ConsoleViewTest, ASuccessIsSummedUpAfterItsStatusFromTheReport) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  console::ConsoleView view(out, err, console::ConsoleStyle{false, false, console::Verbosity::Normal}, clock.Function());
  view.SetStatus(Step::ProgrammingApplication);
  // The view sees 120 application records and 50 data records of 1024 bytes queued, but the
  // summary below shows only the report's numbers.
  for (int i = 0; i < 120; ++i) view.Sent(qv::Area::Application, 1024, true);
  view.SetStatus(Step::ProgrammingData);
  for (int i = 0; i < 50; ++i) view.Sent(qv::Area::Data, 1024, true);
  view.SetStatus(Step::Succeeded);
  clock.now += std::chrono::seconds(10);
  qv::RunReport report;
  report.outcome = qv::RunOutcome::Succeeded;
  // 102401 plus 51200 is 153601 bytes in 10 s, 15360.1 bytes per second, printed as 15.0 KiB/s.
  report.SentTo(qv::Area::Application) = {102401, 100};
  report.SentTo(qv::Area::Data) = {51200, 50};
  view.RunEnded(report);
  EXPECT_EQ(out.str(),
            "Upgrading instrument software...\nUpgrading chemistries...\nProgramming successful!\n"
            "Sent: application 102401 bytes in 100 records, chemistry set 51200 bytes in 50 records; "
            "10.0 s, 15.0 KiB/s\n");
}

TEST(ConsoleViewTest, VerboseSaysHowLongEachStepTookAndWhatItSent) {
  std::ostringstream out;
  std::ostringstream err;
  TestClock clock;
  // Verbose mode adds a line after each step with how long it took and, once its area has sent
  // something, that area's bytes and records.
  console::ConsoleView view(out, err, console::ConsoleStyle{false, false, console::Verbosity::Verbose}, clock.Function());
  view.SetStatus(Step::ErasingApplication);
  clock.now += std::chrono::milliseconds(1500);
  view.SetStatus(Step::ProgrammingApplication);
  view.Sent(qv::Area::Application, 38, true);
  view.Sent(qv::Area::Application, 38, true);
  clock.now += std::chrono::seconds(2);
  view.SetStatus(Step::VerifyingApplication);
  // The false argument counts the byte but no record: the verify line shows 77 bytes and still 2
  // records, so the counts are the area's running totals, not the step's own.
  view.Sent(qv::Area::Application, 1, false);
  clock.now += std::chrono::seconds(1);
  // The erase just begun gets no time line yet; a step's line appears only when the next step
  // starts.
  view.SetStatus(Step::ErasingData);
  EXPECT_EQ(out.str(),
            "Erasing instrument software...\n  (1.5 s)\n"
            "Upgrading instrument software...\n  (2.0 s, application 76 bytes, 2 records)\n"
            "Verifying checksum...\n  (1.0 s, application 77 bytes, 2 records)\n"
            "Erasing old chemistries...\n");
}

TEST(ConsoleViewTest, IdentitySaysWhatTheUpgradeDoes) {
  // Version 210 reads as 2.10 and the upgrade brings 2.24 and set 37; a part that is due shows an
  // arrow and (upgrade), one that is not shows (current).
  EXPECT_EQ(console::IdentityText(qv::InstrumentIdentity{false, "QV/5713 2.10", 210, 36, false, true, true}),
            "QV/5713 2.10: software 2.10 -> 2.24 (upgrade), chemistry set 36 -> 37 (upgrade)");
  EXPECT_EQ(console::IdentityText(qv::InstrumentIdentity{false, "QV/5713 2.10", 210, 37, false, true, false}),
            "QV/5713 2.10: software 2.10 -> 2.24 (upgrade), chemistry set 37 (current)");
  // With neither part due, the text ends by saying there is nothing to upgrade.
  EXPECT_EQ(console::IdentityText(qv::InstrumentIdentity{false, "QV/5713 2.24", 224, 37, false, false, false}),
            "QV/5713 2.24: software 2.24 (current), chemistry set 37 (current); nothing to upgrade");
  // A needed factory upgrade drops the arrows; the escape byte in the reply is written out as
  // text.
  EXPECT_EQ(console::IdentityText(qv::InstrumentIdentity{false, "QV/5713 0.99\x1b[2J", 99, 12, true, false, false}),
            "QV/5713 0.99\\x1b[2J: software 0.99, chemistry set 12; software below 1.00 needs a factory "
            "upgrade")
      << "nothing from the line drives the terminal";
  // rfind at position 0 is a prefix test: a loader identity's text starts with this phrase.
  EXPECT_EQ(console::IdentityText(qv::InstrumentIdentity{true, "", 0, 0, false, true, true}).rfind(
                "instrument in its loader (an earlier upgrade did not finish)", 0),
            0u);
}

// A device, a path or a system's words inside a line reach the terminal escaped, in the port
// line and in every message; the line structure of a message box stays.
TEST(ConsoleViewTest, OutsideTextInItsLinesNeverDrivesTheTerminal) {
  std::ostringstream out;
  std::ostringstream err;
  console::ConsoleView view(out, err, console::ConsoleStyle{false, false, console::Verbosity::Normal});
  // The device holds an escape sequence and its description a right-to-left override character;
  // both come out as escape text.
  view.RunStarted(console::RunHeader{1, "/dev/sim\x1b[2J", "/dev/sim\x1b[2J (\xe2\x80\xaeUART)", {}});
  view.Error("port 1 (/dev/sim\x1b]0;owned\x07): no such device");
  view.ShowWarning("Cannot open the file /i\x1b[31m/Application.hex.\r\n\r\n1. Check \xc2\x9b" "2J");
  EXPECT_EQ(out.str(), "Port 1: /dev/sim\\x1b[2J (\\u202eUART)\n");
  EXPECT_EQ(err.str(),
            "error: port 1 (/dev/sim\\x1b]0;owned\\x07): no such device\n"
            "warning: Cannot open the file /i\\x1b[31m/Application.hex.\n"
            "note: 1. Check \\u009b2J\n");

  std::ostringstream json;
  console::ConsoleView machine(json, err, console::ConsoleStyle{false, true, console::Verbosity::Normal});
  machine.Error("port 1 (/dev/sim\x1b]0;owned\x07): no such device");
  // The JSON text is the already escaped line, so each backslash it holds is escaped again.
  EXPECT_EQ(json.str(),
            "{\"event\":\"message\",\"level\":\"error\","
            "\"text\":\"port 1 (/dev/sim\\\\x1b]0;owned\\\\x07): no such device\"}\n")
      << "the message event's text is the line as stderr shows it";
}

// One of several runs at once: every object names its port once (the run event too),
// progress goes to the run's live row instead of the bar, and the no-connection message
// of the first question is left to the front end when asked.
TEST(ConsoleViewTest, OneOfSeveralRunsNamesItsPortAndFeedsItsRow) {
  std::ostringstream out;
  std::ostringstream err;
  console::SharedConsole console(out, err, false);
  // Every event this sink writes carries "port":3 right after the event name.
  console::ConsoleView json(std::make_unique<console::JsonSink>(console, "3", "[port 3] "));
  json.RunStarted(console::RunHeader{3, "/dev/simUSB2", "/dev/simUSB2", {}});
  json.SetStatus(Step::ProgrammingApplication);
  json.SetProgress(25, 100);
  json.ShowWarning("Failed to erase data.");
  json.Result(console::ConsoleOutcome::InstrumentFailed, 1);
  for (const std::string line : {"run", "status", "progress", "message", "result"}) {
    EXPECT_NE(out.str().find("{\"event\":\"" + line + "\",\"port\":3,"), std::string::npos) << line << "\n" << out.str();
  }
  // The pattern matches any line with a second port key after port 3, so the run event does not
  // repeat the header's port.
  EXPECT_FALSE(std::regex_search(out.str(), std::regex("\"port\":3[^\n]*\"port\""))) << out.str();

  std::ostringstream terminalOut;
  std::ostringstream terminalErr;
  console::SharedConsole terminalConsole(terminalOut, terminalErr, false);
  auto sink = std::make_unique<console::HumanSink>(terminalConsole, "", true, console::Verbosity::Normal);
  std::vector<console::ProgressRow> rows;
  // Rows go to this callback instead of a bar on err.
  sink->SetProgressRow([&](const console::ProgressRow& row) { rows.push_back(row); });
  console::ConsoleView terminal(std::move(sink));
  terminal.SetStatus(Step::ProgrammingApplication);
  terminal.SetProgress(25, 100);
  EXPECT_EQ(terminalOut.str(), "Upgrading instrument software...\n");
  EXPECT_EQ(terminalErr.str(), "") << "no bar";
  // The new step sends a row with percent -1 for the step alone, then the progress sends one with
  // 25 and a time left.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].step, "Upgrading instrument software...");
  EXPECT_EQ(rows[0].percent, -1);
  EXPECT_EQ(rows[1].percent, 25);
  EXPECT_TRUE(rows[1].leftSeconds);

  std::ostringstream quietOut;
  std::ostringstream quietErr;
  console::ConsoleView quiet(quietOut, quietErr, console::ConsoleStyle{false, false, console::Verbosity::Normal});
  // With this set, a no-connection warning is held back while the first question is asked and
  // printed at any later step.
  quiet.SetNoInstrumentQuiet(true);
  quiet.SetStatus(Step::CheckingForInstrument);
  quiet.ShowWarning("No connection to instrument.");
  quiet.SetStatus(Step::CheckingModel);
  quiet.ShowWarning("No connection to instrument.");
  EXPECT_EQ(quietErr.str(), "warning: No connection to instrument.\n") << "only past the first question";
}

}  // namespace
}  // namespace qv::test
