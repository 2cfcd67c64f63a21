// The small pieces of the shell: the port map, the exception display's texts, the command
// line and the reply timer's guards over QTimer.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AppTestSupport.h"
#include "window/ExceptionDisplay.h"
#include "app/LaunchOptions.h"
#include "serial/PortMap.h"
#include "window/QtReplyTimer.h"

namespace qv::app::test {
namespace {

using namespace std::chrono_literals;

// ---- Port map ------------------------------------------------------------------------

TEST(PortMapTest, NthDeviceCountsInNameOrder) {
  // Names only: nothing here is opened.
  const std::vector<std::string> devices = {"/dev/usb-serial-b", "/dev/acm-modem", "/dev/serial-a"};
  // Numbers count from 1 over the names in sorted order, not in the order given. 0, a number past
  // the end and an empty list all give nullopt.
  EXPECT_EQ(NthDeviceByName(1, devices), "/dev/acm-modem");
  EXPECT_EQ(NthDeviceByName(2, devices), "/dev/serial-a");
  EXPECT_EQ(NthDeviceByName(3, devices), "/dev/usb-serial-b");
  EXPECT_EQ(NthDeviceByName(4, devices), std::nullopt);
  EXPECT_EQ(NthDeviceByName(0, devices), std::nullopt);
  EXPECT_EQ(NthDeviceByName(1, {}), std::nullopt);
}

// Digit runs compare by value, so ttyS2 comes before ttyS10.
TEST(PortMapTest, NumbersInNamesCountAsNumbers) {
  // Names only: nothing is opened.
  const std::vector<std::string> devices = {"ttyS10", "ttyUSB0", "ttyS2",
                                            "ttyS1",  "ttyACM0", "ttyS02"};
  // Letter runs compare as text (ACM, S, USB). "ttyS02" has the same value as "ttyS2" but sorts
  // before it and after "ttyS1".
  const std::vector<std::string> expected = {"ttyACM0", "ttyS1", "ttyS02",
                                             "ttyS2",   "ttyS10", "ttyUSB0"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(NthDeviceByName(static_cast<int>(i) + 1, devices), expected[i]);
  }
  // The comparison is strict: a name is never less than itself. A name that is a prefix of another
  // sorts first.
  EXPECT_FALSE(NaturalLess("ttyS2", "ttyS2"));
  EXPECT_TRUE(NaturalLess("ttyS9", "ttyS10"));
  EXPECT_FALSE(NaturalLess("ttyS10", "ttyS9"));
  EXPECT_TRUE(NaturalLess("ttyS", "ttyS0"));
}

// ---- Port discovery ------------------------------------------------------------------

// Whether a port is held is told by the kind of its failure; the words are for the user.
TEST(PortDiscoveryTest, AHeldPortIsListedByTheKindOfItsFailureNotByItsWords) {
  // Only port 1 (free) and port 2 (held) are listed. Each other failure kind, permission included,
  // leaves its port out, whatever its words say.
  FakeComPort port;
  port.devices = {{1, FakeComPort::Device::Free}};
  port.failures.emplace(2, SerialError(SerialErrorKind::Held, "Device or resource busy"));
  port.failures.emplace(3, SerialError(SerialErrorKind::SystemError, "ie_Open, said another layer"));
  port.failures.emplace(4, SerialError(SerialErrorKind::NoPermission, "Permission denied"));
  port.failures.emplace(5, SerialError(SerialErrorKind::DeviceGone, "Input/output error"));
  port.failures.emplace(6, SerialError(SerialErrorKind::Missing));
  EXPECT_EQ(ProbePorts(port), (std::vector<std::uint16_t>{1, 2}));
  // Probing must leave the port closed.
  EXPECT_FALSE(port.IsOpen());
}

class PortVariableTest : public ::testing::Test {
 protected:
  // Every port is pointed back to its nowhere path after each test, so a variable set in one test
  // is not seen by the next.
  void TearDown() override { PointAllPortsNowhere(); }
};

// QV5713_PORT_4 changes port 4 only. Port 3 keeps NowherePath(3).
TEST_F(PortVariableTest, TheVariableNamesTheDeviceOfItsPortOnly) {
  SetVariable("QV5713_PORT_4", "/tmp/instrument-link");
  EXPECT_EQ(PortDevice(4), "/tmp/instrument-link");
  EXPECT_EQ(PortDevice(3), NowherePath(3));
}

// An empty value gives nullopt, unlike the nowhere path that a port without a value of its own
// gets.
TEST_F(PortVariableTest, AnEmptyVariableMeansNoPort) {
  SetVariable("QV5713_PORT_2", "");
  EXPECT_EQ(PortDevice(2), std::nullopt);
}

// ---- Exception display ---------------------------------------------------------------

TEST(ExceptionDisplayTest, TitleIsTheFileNameUpToItsFirstPointInLowerCaseButTheFirst) {
  // The title is the file name after the last '\\' or '/', cut at its first '.', with all but its
  // first character in lower case. "QV5713-Upgrade.exe" becomes "QV5713-Upgrade", then
  // "Qv5713-upgrade". "APP" becomes "App", and an empty path stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\QV\\QV5713-Upgrade.exe", "Qv5713-upgrade"},
      {"/usr/local/bin/qv5713-upgrade", "qv5713-upgrade"},
      {"Setup.Tool.EXE", "Setup"},
      {"./build/APP", "App"},
      {"", ""},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitle(path), title) << path;
}

TEST(ExceptionDisplayTest, APointFollowsAMessageEndingAboveThePoint) {
  // A '.' is added when the last character's unsigned value is above '.' (0x2E). '!' (0x21) and
  // '-' (0x2D) get none, '/' (0x2F) gets one, and '.' itself gets none. 0xE9 counts as 233, not as
  // a negative char. An empty message stays empty.
  const std::pair<std::string, std::string> cases[] = {
      {"ie_NOpen - device not open", "ie_NOpen - device not open."},
      {"Permission denied", "Permission denied."},
      {"Closed.", "Closed."},
      {"Done!", "Done!"},              // '!' sorts below '.'
      {"Range 1-", "Range 1-"},        // so does '-'
      {"C:/", "C:/."},                 // '/' sorts just above
      {"Pr\xe9", "Pr\xe9."},           // 8-bit characters count as unsigned
      {"", ""},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(ExceptionText(message), text) << message;
}

TEST(ExceptionDisplayTest, RunHandlerShowsWhatEscapesAndSwallowsIt) {
  // RunHandler catches what the callable throws and shows an error box instead of letting it
  // escape. A std::exception shows its message through ExceptionText. An int still gives an error
  // box with some text. A callable that returns shows nothing, hence two boxes.
  FakeMessageBoxes boxes;
  RunHandler(boxes, [] { throw std::runtime_error("Disk full"); });
  RunHandler(boxes, [] { throw 42; });
  RunHandler(boxes, [] {});
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0], (FakeMessageBoxes::Box{"error", "console_tests", "Disk full."}));
  EXPECT_EQ(boxes.shown[1].kind, "error");
  EXPECT_FALSE(boxes.shown[1].text.empty());
}

// ---- Command line --------------------------------------------------------------------

TEST(LaunchOptionsTest, ImagesLieBesideTheExecutableUnlessNamed) {
  // Without --images, the folder is QCoreApplication::applicationDirPath().
  EXPECT_EQ(ParseArguments({"qv5713-upgrade"}).imageFolder,
            QCoreApplication::applicationDirPath().toStdString());
  EXPECT_EQ(ParseArguments({"qv5713-upgrade", "--images", "/srv/images"}).imageFolder,
            "/srv/images");
}

TEST(LaunchOptionsTest, AnythingElseIsRefused) {
  // A missing value, a misspelt option and a bare word each throw std::invalid_argument.
  EXPECT_THROW(ParseArguments({"qv5713-upgrade", "--images"}), std::invalid_argument);
  EXPECT_THROW(ParseArguments({"qv5713-upgrade", "--verbos"}), std::invalid_argument);
  EXPECT_THROW(ParseArguments({"qv5713-upgrade", "images"}), std::invalid_argument);
}

TEST(LaunchOptionsTest, ModesAndTheirOptions) {
  const LaunchOptions headless = ParseArguments(
      {"qv5713-upgrade", "--headless", "--port", "3", "--images", "/i", "--trace", "/t.log"});
  EXPECT_EQ(headless.mode, LaunchMode::Headless);
  ASSERT_TRUE(headless.port.has_value());
  EXPECT_EQ(headless.port->number, 3);
  EXPECT_EQ(headless.port->device, "");
  EXPECT_EQ(headless.imageFolder, "/i");
  EXPECT_EQ(headless.traceFile, "/t.log");

  // Defaults without those options: no port (probing), no trace file, no JSON and Normal
  // verbosity.
  const LaunchOptions probing = ParseArguments({"qv5713-upgrade", "--headless"});
  EXPECT_FALSE(probing.port.has_value()) << "without --port the ports are probed";
  EXPECT_TRUE(probing.traceFile.empty()) << "no trace unless asked for";
  EXPECT_FALSE(probing.json);
  EXPECT_EQ(probing.verbosity, Verbosity::Normal);

  EXPECT_EQ(ParseArguments({"qv5713-upgrade", "--check", "--images", "/i"}).mode, LaunchMode::Check);
  EXPECT_EQ(ParseArguments({"qv5713-upgrade", "--help"}).mode, LaunchMode::Help);
  EXPECT_EQ(ParseArguments({"qv5713-upgrade", "--version"}).mode, LaunchMode::Version);
  EXPECT_EQ(ParseArguments({"qv5713-upgrade", "--images", "/i"}).mode, LaunchMode::Window);
}

// The spellings a user types: short options, --opt=value, compacted short options.
struct SpellingCase {
  QStringList arguments;
  LaunchMode mode;
  std::string imageFolder;  // empty: the executable's
  std::string port;         // "3", "/dev/serial/by-id/usb-ftdi", or empty for none
  bool json;
  Verbosity verbosity;
};

// Folder, port, JSON and verbosity are compared for each spelling. An empty expected folder means
// the executable's folder.
TEST(LaunchOptionsTest, EverySpellingOfAnOptionMeansTheSame) {
  const std::string beside = QCoreApplication::applicationDirPath().toStdString();
  // Short options (-h, -V, -q, -v), --opt=value and separate values all parse alike. A port that
  // is a path or "COM12" is kept as a device. --identify wins over --headless.
  const SpellingCase cases[] = {
      {{"qv5713-upgrade", "-h"}, LaunchMode::Help, "", "", false, Verbosity::Normal},
      {{"qv5713-upgrade", "-V"}, LaunchMode::Version, "", "", false, Verbosity::Normal},
      {{"qv5713-upgrade", "--images=/srv/i"}, LaunchMode::Window, "/srv/i", "", false, Verbosity::Normal},
      {{"qv5713-upgrade", "--headless", "--port=2", "-q"}, LaunchMode::Headless, "", "2", false,
       Verbosity::Quiet},
      {{"qv5713-upgrade", "--headless", "--port", "/dev/serial/by-id/usb-ftdi", "-v", "--json"},
       LaunchMode::Headless, "", "/dev/serial/by-id/usb-ftdi", true, Verbosity::Verbose},
      {{"qv5713-upgrade", "--headless", "--port=COM12"}, LaunchMode::Headless, "", "COM12", false,
       Verbosity::Normal},
      {{"qv5713-upgrade", "--identify", "--port", "/dev/serial/by-id/usb-FTDI-if00"},
       LaunchMode::Identify, "", "/dev/serial/by-id/usb-FTDI-if00", false, Verbosity::Normal},
      {{"qv5713-upgrade", "--headless", "--identify"}, LaunchMode::Identify, "", "", false,
       Verbosity::Normal},
      {{"qv5713-upgrade", "--list-ports", "--json"}, LaunchMode::ListPorts, "", "", true,
       Verbosity::Normal},
      {{"qv5713-upgrade", "--check", "--images=/x", "-q"}, LaunchMode::Check, "/x", "", false,
       Verbosity::Quiet},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const LaunchOptions options = ParseArguments(c.arguments);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.imageFolder, c.imageFolder.empty() ? beside : c.imageFolder);
    // A port reads back as its number when non-zero, else as its device, or as empty when no port
    // was given.
    const std::string port = !options.port ? ""
                             : options.port->number != 0 ? std::to_string(options.port->number)
                                                         : options.port->device;
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(options.json, c.json);
    EXPECT_EQ(options.verbosity, c.verbosity);
  }
}

TEST(LaunchOptionsTest, WrongCombinationsAndValuesAreRefused) {
  for (const QStringList& arguments : {
           // Refused: port 0 or 9, an empty, missing or repeated port value, and empty trace or
           // image values. Also refused: options used without a mode that takes them, clashing
           // modes, -q with -v, and characters after a short option. --confirm is refused at 0,
           // 3601, a non-number, when given twice, or outside --headless. Recording options clash
           // with each other and with --check. --history refuses --csv with --json, a --since that
           // is no date, and a --port that is a path. --csv and --since are refused outside
           // --history.
           QStringList{"qv5713-upgrade", "--headless", "--port", "0"},
           QStringList{"qv5713-upgrade", "--headless", "--port", "9"},
           QStringList{"qv5713-upgrade", "--headless", "--port", ""},
           QStringList{"qv5713-upgrade", "--headless", "--port"},
           QStringList{"qv5713-upgrade", "--headless", "--port", "1", "--port", "2"},
           QStringList{"qv5713-upgrade", "--headless", "--trace"},
           QStringList{"qv5713-upgrade", "--headless", "--trace", ""},
           QStringList{"qv5713-upgrade", "--headless", "--images", ""},
           QStringList{"qv5713-upgrade", "--images="},
           QStringList{"qv5713-upgrade", "--port", "1"},
           QStringList{"qv5713-upgrade", "--trace", "/t.log"},
           QStringList{"qv5713-upgrade", "--json"},
           QStringList{"qv5713-upgrade", "-q"},
           QStringList{"qv5713-upgrade", "--check", "--port", "1"},
           QStringList{"qv5713-upgrade", "--headless", "--check"},
           QStringList{"qv5713-upgrade", "--list-ports", "--check"},
           QStringList{"qv5713-upgrade", "--list-ports", "--images", "/i"},
           QStringList{"qv5713-upgrade", "--headless", "-q", "-v"},
           QStringList{"qv5713-upgrade", "--help", "--images", "/i"},
           QStringList{"qv5713-upgrade", "-hx"},
           QStringList{"qv5713-upgrade", "--headless", "--confirm=0"},
           QStringList{"qv5713-upgrade", "--headless", "--confirm=3601"},
           QStringList{"qv5713-upgrade", "--headless", "--confirm=x"},
           QStringList{"qv5713-upgrade", "--headless", "--confirm", "--confirm=5"},
           QStringList{"qv5713-upgrade", "--identify", "--confirm"},
           QStringList{"qv5713-upgrade", "--confirm"},
           QStringList{"qv5713-upgrade", "--headless", "--record", "/r", "--no-record"},
           QStringList{"qv5713-upgrade", "--headless", "--record="},
           QStringList{"qv5713-upgrade", "--check", "--record", "/r"},
           QStringList{"qv5713-upgrade", "--history", "--no-record"},
           QStringList{"qv5713-upgrade", "--history", "--csv", "--json"},
           QStringList{"qv5713-upgrade", "--history", "--since", "yesterday"},
           QStringList{"qv5713-upgrade", "--history", "--port", "/dev/ttyUSB0"},
           QStringList{"qv5713-upgrade", "--headless", "--csv"},
           QStringList{"qv5713-upgrade", "--headless", "--since", "2026-12-01"},
       }) {
    EXPECT_THROW(ParseArguments(arguments), std::invalid_argument) << arguments.join(' ').toStdString();
  }
}

TEST(LaunchOptionsTest, RecordConfirmAndHistoryReachTheirSettings) {
  // A bare --confirm takes kDefaultConfirmWait and "=5" gives 5 s. --identify has no confirm wait,
  // and --no-record alone keeps the window mode.
  LaunchOptions options = ParseArguments({"qv5713-upgrade", "--headless", "--confirm"});
  EXPECT_EQ(options.confirm, kDefaultConfirmWait);
  options = ParseArguments({"qv5713-upgrade", "--headless", "--confirm=5", "--record", "/r.sqlite"});
  EXPECT_EQ(options.confirm, std::chrono::seconds(5));
  EXPECT_EQ(options.recordFile, "/r.sqlite");
  EXPECT_FALSE(options.noRecord);
  options = ParseArguments({"qv5713-upgrade", "--identify", "--no-record"});
  EXPECT_TRUE(options.noRecord);
  EXPECT_FALSE(options.confirm);
  options = ParseArguments({"qv5713-upgrade", "--no-record"});
  EXPECT_EQ(options.mode, LaunchMode::Window);
  EXPECT_TRUE(options.noRecord);
  // Under --history, --port fills historyPort and opens no port. A date alone becomes its midnight
  // in UTC.
  options = ParseArguments({"qv5713-upgrade", "--history", "--since", "2026-12-01", "--port", "3", "--csv"});
  EXPECT_EQ(options.mode, LaunchMode::History);
  EXPECT_EQ(options.historySinceUtc, "2026-12-01T00:00:00Z");
  EXPECT_EQ(options.historyPort, 3);
  EXPECT_FALSE(options.port) << "--port of --history filters; it opens nothing";
  EXPECT_TRUE(options.csv);
  // A time with its zone is taken to UTC, as the record keeps times.
  options = ParseArguments({"qv5713-upgrade", "--history", "--since=2026-12-01T08:30:00+02:00", "--json"});
  // The zone offset is taken off: 08:30 at +02:00 becomes 06:30Z.
  EXPECT_EQ(options.historySinceUtc, "2026-12-01T06:30:00Z");
  EXPECT_TRUE(options.json);
}

TEST(LaunchOptionsTest, OnlyTheImageFolderBelongsToTheWindow) {
  // WantsConsole takes argc and argv. The const_cast only fits the string literals to its char**
  // parameter.
  const auto wants = [](std::vector<const char*> args) {
    return WantsConsole(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  };
  // The window keeps the run only when every argument belongs to it: --images or --record with a
  // value (even one spelled like an option) and --no-record. Any other option, a misspelling or a
  // stray word goes to the console.
  EXPECT_FALSE(wants({"qv5713-upgrade"}));
  EXPECT_FALSE(wants({"qv5713-upgrade", "--images", "/i"}));
  EXPECT_FALSE(wants({"qv5713-upgrade", "--images=/i"}));
  EXPECT_FALSE(wants({"qv5713-upgrade", "--images", "--headless"})) << "a folder of that name";
  EXPECT_FALSE(wants({"qv5713-upgrade", "--record", "/r.sqlite", "--images=/i"}));
  EXPECT_FALSE(wants({"qv5713-upgrade", "--record=/r.sqlite"}));
  EXPECT_FALSE(wants({"qv5713-upgrade", "--no-record"}));
  EXPECT_TRUE(wants({"qv5713-upgrade", "--history"}));
  EXPECT_TRUE(wants({"qv5713-upgrade", "--headless", "--port", "1"}));
  EXPECT_TRUE(wants({"qv5713-upgrade", "--images", "/i", "--check"}));
  EXPECT_TRUE(wants({"qv5713-upgrade", "--version"}));
  EXPECT_TRUE(wants({"qv5713-upgrade", "-h"}));
  EXPECT_TRUE(wants({"qv5713-upgrade", "--imagez", "/i"})) << "a slip of the hand is no window";
  EXPECT_TRUE(wants({"qv5713-upgrade", "stray"}));
}

TEST(LaunchOptionsTest, HelpHasAUsageLineAndEveryOptionTwoSpacesIn) {
  // rfind at position 0 tests that the text starts with the usage line.
  const std::string help = UsageText();
  EXPECT_EQ(help.rfind("Usage: qv5713-upgrade", 0), 0u);
  for (const char* option : {"  -h, --help  ", "  -V, --version  ", "  --headless  ", "  --identify  ",
                             "  --check  ", "  --list-ports  ", "  --port PORT  ", "  --images DIR  ",
                             "  --trace FILE  ", "  --json  ", "  -q, --quiet  ", "  -v, --verbose  ",
                             "  --history  ", "  --record FILE  ", "  --no-record  ", "  --since DATE  ",
                             "  --csv  ", "  --confirm[=SECONDS]  "}) {
    // Each option must begin a line, indented two spaces and followed by two spaces.
    EXPECT_NE(help.find(std::string("\n") + option), std::string::npos) << option;
  }
}

// ---- Reply timer ---------------------------------------------------------------------

// QTimer restarts its count on start() and setInterval(); the guards must keep a running
// count. Time has to pass for the count to show, but only a few milliseconds of it.
class ReplyTimerTest : public ::testing::Test {
 protected:
  // A coarse timer may move its deadline by up to 5 %, which would hide a restart.
  void SetUp() override { qtimer.setTimerType(Qt::PreciseTimer); }

  // Busy-waits 30 ms without running the event loop, so the QTimer cannot fire meanwhile. A kept
  // count then has at most 10000 - 20 = 9980 ms left.
  void LetTimePass() {
    const QDeadlineTimer passed(30);
    while (!passed.hasExpired()) {
    }
  }

  // Declared before timer, so the QTimer exists when QtReplyTimer is built over it. The tests read
  // qtimer directly for the remaining time.
  QTimer qtimer;
  QtReplyTimer timer{qtimer};
};

// A second Start on a running timer must not restart it. A restart would leave about 10000 ms,
// above 9980.
TEST_F(ReplyTimerTest, StartingARunningTimerKeepsItsCount) {
  timer.SetInterval(10s);
  timer.Start();
  LetTimePass();
  timer.Start();
  EXPECT_TRUE(timer.IsActive());
  EXPECT_LE(qtimer.remainingTime(), 9980);
}

// Setting the interval the timer already has must not restart the count.
TEST_F(ReplyTimerTest, SettingThePresentIntervalKeepsTheCount) {
  timer.SetInterval(10s);
  timer.Start();
  LetTimePass();
  timer.SetInterval(10s);
  EXPECT_LE(qtimer.remainingTime(), 9980);
  EXPECT_EQ(timer.Interval(), 10s);
}

// A new interval restarts the count: just over 15000 ms remain and the timer stays active.
TEST_F(ReplyTimerTest, ADifferentIntervalRestartsTheCount) {
  timer.SetInterval(10s);
  timer.Start();
  LetTimePass();
  timer.SetInterval(15s);
  EXPECT_TRUE(timer.IsActive());
  EXPECT_GT(qtimer.remainingTime(), 14900);
  EXPECT_EQ(timer.Interval(), 15s);
}

// SetInterval never starts a stopped timer, a second Stop is harmless, and Interval reports the
// last value set.
TEST_F(ReplyTimerTest, SettingAnIntervalDoesNotStartAStoppedTimer) {
  timer.SetInterval(3s);
  EXPECT_FALSE(timer.IsActive());
  timer.Start();
  timer.Stop();
  timer.Stop();
  EXPECT_FALSE(timer.IsActive());
  timer.SetInterval(1s);
  EXPECT_FALSE(timer.IsActive());
  EXPECT_EQ(timer.Interval(), 1s);
}

}  // namespace
}  // namespace qv::app::test
