// Text from outside as the real utility shows it: what an instrument answers, a device's
// name and a folder's name reach a person's terminal with their control sequences and bidi
// overrides escaped, in every line; JSON Lines, and a CSV for a file, keep them exact.
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace qv::e2e {
namespace {

// Time allowed for each run of the utility in this file: identify, history, list-ports, headless
// and check.
constexpr auto kRunTimeout = 30s;

// Clears the screen, sets the window's title, rings the bell; then a right-to-left override.
const std::string kSequences = "\x1b[2J\x1b]0;owned\x07\xe2\x80\xae";
// The same sequences spelled out as escapes, in the order of kSequences. Expected terminal lines
// are built from it wherever the raw form went into the input.
const std::string kShownSequences = "\\x1b[2J\\x1b]0;owned\\x07\\u202e";

// What a terminal got holds no byte of those sequences.
void ExpectNothingRaw(const std::string& text) {
  // Each element starts one of the sequences or is the whole override. If any one of them reaches
  // the text, a terminal could act on it.
  for (const std::string raw : {"\x1b", "\x07", "\xe2\x80\xae"}) {
    EXPECT_EQ(text.find(raw), std::string::npos) << text;
  }
}

// Parses only the first line of JSON Lines output. An unparsable or empty line gives an empty
// object, so later lookups come back empty and the comparisons fail instead of crashing.
QJsonObject FirstObject(const std::string& out) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(0, out.find('\n')))).object();
}

class OutsideTextTest : public ::testing::Test {
 protected:
  // The whole fixture is skipped when no pseudo-terminal can be had. This includes the check test,
  // which uses none.
  void SetUp() override {
    if (const std::string why = PseudoTerminalUnavailable(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal (" << why << ")";
    }
  }

  // A fresh folder for each test, holding the device links, the record and the images.
  ScratchFolder folder;
};

// The reply and the device go into the record as they were; --history shows them escaped
// in its table, on a pipe and on a terminal alike, and in its CSV on a terminal.
TEST_F(OutsideTextTest, AnIdentificationReplyAndADeviceNameReachATerminalEscaped) {
  // The simulator answers the identification with this text, so the sequences sit between the
  // model and the version.
  const std::string reply = "QV/5713 " + kSequences + " 2.10";
  const std::string shownReply = "QV/5713 " + kShownSequences + " 2.10";
  Simulator sim(folder, {"--id", reply});
  ASSERT_EQ(sim.Error(), "");
  // The device name itself carries the sequences: a symbolic link under that name points to the
  // simulator's line, so the utility opens a real device through it.
  const std::string device = folder / ("tty" + kSequences);
  const std::string shownDevice = folder / ("tty" + kShownSequences);
  std::filesystem::create_symlink(sim.Link(), device);
  const std::string record = folder / "record.sqlite";

  // Identify also writes a row into the record, which the history runs below read back.
  const RunResult identify =
      RunUtility({"--identify", "--port", "1", "--record", record}, PortEnvironment(folder, device), kRunTimeout);
  ASSERT_EQ(identify.status, Exited(0)) << identify.err;
  const std::vector<std::string> lines = Lines(identify.out);
  ASSERT_GE(lines.size(), 2u) << identify.out;
  // The first line names the port by its escaped device, and the last gives the escaped reply with
  // the plan worked out from it.
  EXPECT_EQ(lines.front(), "Port 1: " + shownDevice);
  EXPECT_EQ(lines.back(), "Instrument: " + shownReply +
                              ": software 2.10 -> 2.24 (upgrade), chemistry set 36 -> 37 (upgrade)");
  ExpectNothingRaw(identify.out + identify.err);

  // Stdout is tried as a pipe and as a terminal. The table is escaped either way; the CSV is
  // escaped only when a terminal would show it.
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "stdout a terminal" : "stdout a pipe");
    const auto history = [&](const std::vector<std::string>& more) {
      std::vector<std::string> arguments{"--history", "--record", record};
      arguments.insert(arguments.end(), more.begin(), more.end());
      const RunResult run = terminal ? RunUtilityOnTerminal(arguments, {}, kRunTimeout)
                                     : RunUtility(arguments, {}, kRunTimeout);
      EXPECT_EQ(run.status, Exited(0)) << run.err;
      return run.out;
    };
    const std::string table = history({});
    EXPECT_NE(table.find("  1     " + shownDevice + "  identify  2.10/36  "), std::string::npos) << table;
    ExpectNothingRaw(table);

    const std::string csv = history({"--csv"});
    if (terminal) {
      // The ,1, and ,0, around the cells tie the match to whole fields, so an escaped name found
      // inside some other cell would not pass.
      EXPECT_NE(csv.find(",1," + shownDevice + ",," + shownReply + ",0,"), std::string::npos) << csv;
      ExpectNothingRaw(csv);
    } else {
      // On a pipe the CSV is kept byte for byte, so the raw device and reply must appear in it.
      EXPECT_NE(csv.find(",1," + device + ",," + reply + ",0,"), std::string::npos) << csv;
    }
    // For Excel: the same bytes after the UTF-8 byte order mark.
    EXPECT_EQ(history({"--csv-bom"}), "\xEF\xBB\xBF" + csv);

    const std::string json = history({"--json"});
    const QJsonObject object = FirstObject(json);
    // The parsed values equal the raw text, yet the raw bytes must not appear in the JSON text
    // itself; they come back only once it is parsed.
    EXPECT_EQ(object["identification"].toString().toStdString(), reply) << json;
    EXPECT_EQ(object["device"].toString().toStdString(), device) << json;
    ExpectNothingRaw(json);
  }
}

TEST_F(OutsideTextTest, ADeviceNameIsEscapedInThePortListAndInAnError) {
  test::PseudoTerminal line;
  ASSERT_EQ(line.Error(), "");
  const std::string device = folder / ("tty" + kSequences);
  const std::string shownDevice = folder / ("tty" + kShownSequences);
  // A bare pseudo-terminal, with no simulator, stands behind the named link, so the port lists as
  // free.
  std::filesystem::create_symlink(line.Slave(), device);

  const RunResult listed = RunUtility({"--list-ports"}, PortEnvironment(folder, device), kRunTimeout);
  EXPECT_EQ(listed.status, Exited(0)) << listed.err;
  EXPECT_EQ(listed.out, "1  " + shownDevice + "  free\n");
  const RunResult json = RunUtility({"--list-ports", "--json"}, PortEnvironment(folder, device), kRunTimeout);
  EXPECT_EQ(FirstObject(json.out)["device"].toString().toStdString(), device) << json.out;
  ExpectNothingRaw(json.out);

  // A name that no device has. Refusing it must show the escaped name, exit with 2 and point to
  // --list-ports.
  const std::string gone = folder / ("gone" + kSequences);
  const RunResult refused =
      RunUtility({"--headless", "--port", "1", "--no-record"}, PortEnvironment(folder, gone), kRunTimeout);
  EXPECT_EQ(refused.status, Exited(2));
  EXPECT_EQ(refused.err, "error: port 1 (" + folder / ("gone" + kShownSequences) +
                             "): no such device\n"
                             "note: qv5713-upgrade --list-ports lists the ports that exist\n");
}

TEST_F(OutsideTextTest, AFolderNameIsEscapedInTheCheck) {
  const std::string images = folder / ("images" + kSequences);
  const std::string shownImages = folder / ("images" + kShownSequences);
  std::filesystem::create_directory(images);
  ASSERT_TRUE(MakeImage("data", images + "/Programs.hex", 16 * 1024, 2));
  const std::string application = images + "/Application.hex";
  ASSERT_TRUE(MakeImage("app", application, 16 * 1024, 1));
  // Only the application is damaged, by the kImageDamages case named ApplicationWithoutHeader. The
  // assertion catches that name going missing from the table.
  const auto damage = std::find_if(kImageDamages.begin(), kImageDamages.end(), [](const ImageDamage& d) {
    return std::string(d.name) == "ApplicationWithoutHeader";
  });
  ASSERT_NE(damage, kImageDamages.end());
  const std::string text = ReadFile(application);
  WriteFile(application, *damage->damage(text));

  const RunResult check = RunUtility({"--check", "--images", images}, {}, kRunTimeout);
  EXPECT_EQ(check.status, Exited(1)) << check.err;
  // The summary is built with the raw path. Cutting it at images.size() leaves text starting at
  // "/Programs.hex", and the escaped folder is put in front of that, so only the folder part
  // differs.
  const std::string programs = CheckSummary(images + "/Programs.hex", ReadFile(images + "/Programs.hex"));
  EXPECT_EQ(check.out, "Image folder: " + shownImages + " (given by --images)\n" + shownImages +
                           programs.substr(images.size()));
  // The warning and the note name the file by its shown path, so the damage's texts are built from
  // that path.
  const std::string shownApplication = shownImages + "/Application.hex";
  EXPECT_EQ(check.err, "warning: " + damage->message(shownApplication) + "\nnote: " +
                           damage->note(shownApplication, text) + "\n");
}

}  // namespace
}  // namespace qv::e2e
