// The command line: modes, options, their spellings and what is refused.
#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <time.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ArgumentParser.h"

namespace qv::test {
namespace {

// Without --images the folder is the executable's directory in native separators; a given folder
// is taken exactly as written.
TEST(ArgumentParserTest, ImagesLieBesideTheExecutableUnlessNamed) {
  EXPECT_EQ(app::ParseArguments({"qv5713-upgrade"}).imageFolder,
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
  EXPECT_EQ(app::ParseArguments({"qv5713-upgrade", "--images", "/tmp"}).imageFolder,
            "/tmp");
}

TEST(ArgumentParserTest, AnythingElseIsRefused) {
  // In turn: --images with no value, a misspelt long option, and a bare word.
  EXPECT_THROW(app::ParseArguments({"qv5713-upgrade", "--images"}), std::invalid_argument);
  EXPECT_THROW(app::ParseArguments({"qv5713-upgrade", "--verbos"}), std::invalid_argument);
  EXPECT_THROW(app::ParseArguments({"qv5713-upgrade", "images"}), std::invalid_argument);
}

TEST(ArgumentParserTest, ModesAndTheirOptions) {
  const console::LaunchOptions headless = app::ParseArguments(
      {"qv5713-upgrade", "--headless", "--port", "3", "--images", "/usr", "--trace", "/t.log"});
  EXPECT_EQ(headless.mode, console::LaunchMode::Headless);
  ASSERT_EQ(headless.ports.choices.size(), 1u);
  EXPECT_FALSE(headless.ports.all);
  EXPECT_EQ(headless.ports.choices[0].number, 3);
  // A numeric port leaves the device empty; the spelling test below relies on a number of 0 to
  // mean a device path.
  EXPECT_EQ(headless.ports.choices[0].device, "");
  EXPECT_EQ(headless.imageFolder, "/usr");
  EXPECT_EQ(headless.traceFile, "/t.log");

  const console::LaunchOptions probing = app::ParseArguments({"qv5713-upgrade", "--headless"});
  // --headless alone opens no given port and sets neither all, trace, json nor a verbosity other
  // than Normal.
  EXPECT_TRUE(probing.ports.choices.empty() && !probing.ports.all) << "without --port the ports are probed";
  EXPECT_TRUE(probing.traceFile.empty()) << "no trace unless asked for";
  EXPECT_FALSE(probing.json);
  EXPECT_EQ(probing.verbosity, console::Verbosity::Normal);

  EXPECT_EQ(app::ParseArguments({"qv5713-upgrade", "--check", "--images", "/usr"}).mode, console::LaunchMode::Check);
  EXPECT_EQ(app::ParseArguments({"qv5713-upgrade", "--help"}).mode, console::LaunchMode::Help);
  EXPECT_EQ(app::ParseArguments({"qv5713-upgrade", "--version"}).mode, console::LaunchMode::Version);
  // Window is the mode when no mode option is given.
  EXPECT_EQ(app::ParseArguments({"qv5713-upgrade", "--images", "/usr"}).mode, console::LaunchMode::Window);
}

// The spellings a user types: short options, --opt=value, compacted short options.
struct SpellingCase {
  QStringList arguments;
  console::LaunchMode mode;
  std::string imageFolder;  // empty: the executable's
  std::string port;         // "3", "/dev/serial/by-id/usb-ftdi", or empty for none
  bool json;
  console::Verbosity verbosity;
};

TEST(ArgumentParserTest, EverySpellingOfAnOptionMeansTheSame) {
  // The expected folder for each case that leaves imageFolder empty.
  const std::string beside = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
  const SpellingCase cases[] = {
      {{"qv5713-upgrade", "-h"}, console::LaunchMode::Help, "", "", false, console::Verbosity::Normal},
      {{"qv5713-upgrade", "-V"}, console::LaunchMode::Version, "", "", false, console::Verbosity::Normal},
      {{"qv5713-upgrade", "--images=/var"}, console::LaunchMode::Window, "/var", "", false, console::Verbosity::Normal},
      {{"qv5713-upgrade", "--headless", "--port=2", "-q"}, console::LaunchMode::Headless, "", "2", false,
       console::Verbosity::Quiet},
      {{"qv5713-upgrade", "--headless", "--port", "/dev/serial/by-id/usb-ftdi", "-v", "--json"},
       console::LaunchMode::Headless, "", "/dev/serial/by-id/usb-ftdi", true, console::Verbosity::Verbose},
      {{"qv5713-upgrade", "--headless", "--port=COM12"}, console::LaunchMode::Headless, "", "COM12", false,
       console::Verbosity::Normal},
      {{"qv5713-upgrade", "--identify", "--port", "/dev/serial/by-id/usb-FTDI-if00"},
       console::LaunchMode::Identify, "", "/dev/serial/by-id/usb-FTDI-if00", false, console::Verbosity::Normal},
      {{"qv5713-upgrade", "--headless", "--identify"}, console::LaunchMode::Identify, "", "", false,
       console::Verbosity::Normal},
      {{"qv5713-upgrade", "--list-ports", "--json"}, console::LaunchMode::ListPorts, "", "", true,
       console::Verbosity::Normal},
      {{"qv5713-upgrade", "--check", "--images=/etc", "-q"}, console::LaunchMode::Check, "/etc", "", false,
       console::Verbosity::Quiet},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const console::LaunchOptions options = app::ParseArguments(c.arguments);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.imageFolder, c.imageFolder.empty() ? beside : c.imageFolder);
    // ASSERT ends the case before choices[0] is read when more than one port came back.
    ASSERT_LE(options.ports.choices.size(), 1u);
    // A nonzero number is shown as digits, otherwise the device, so "3" and "COM12" compare the
    // same way whichever field holds them.
    const std::string port = options.ports.choices.empty() ? ""
                             : options.ports.choices[0].number != 0
                                 ? std::to_string(options.ports.choices[0].number)
                                 : options.ports.choices[0].device;
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(options.json, c.json);
    EXPECT_EQ(options.verbosity, c.verbosity);
  }
}

TEST(ArgumentParserTest, WrongCombinationsAndValuesAreRefused) {
  // Refused here: ports 0 and 9, and empty or missing values. Also refused are console options
  // given without a console mode (--port, --trace, --json, -q), clashing modes, -q with -v, and a
  // compacted -hx. --confirm is refused when out of bounds, not a number, repeated, or given
  // outside --headless. Further refusals: --record with --no-record or an empty --record, --csv or
  // --csv-bom with --json or outside --history, --csv-bom twice, an unreadable --since or one
  // outside --history, and a device path given to --history --port.
  for (const QStringList& arguments : {
           QStringList{"qv5713-upgrade", "--headless", "--port", "0"},
           QStringList{"qv5713-upgrade", "--headless", "--port", "9"},
           QStringList{"qv5713-upgrade", "--headless", "--port", ""},
           QStringList{"qv5713-upgrade", "--headless", "--port"},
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
           QStringList{"qv5713-upgrade", "--history", "--port", "/dev/simUSB0"},
           QStringList{"qv5713-upgrade", "--headless", "--csv"},
           QStringList{"qv5713-upgrade", "--check", "--csv-bom"},
           QStringList{"qv5713-upgrade", "--history", "--csv-bom", "--json"},
           QStringList{"qv5713-upgrade", "--history", "--csv-bom", "--csv-bom"},
           QStringList{"qv5713-upgrade", "--headless", "--since", "2026-12-01"},
       }) {
    // The joined arguments name the case that failed to throw.
    EXPECT_THROW(app::ParseArguments(arguments), std::invalid_argument) << arguments.join(' ').toStdString();
  }
}

TEST(ArgumentParserTest, SeveralPortsAreOneRunEach) {
  struct Case {
    QStringList arguments;
    std::vector<console::PortChoice> ports;
    bool all;
  };
  // "all" sets the flag and leaves choices empty. Comma lists and repeated --port options append
  // in order, and numbers and device paths can mix.
  const std::vector<Case> cases = {
      {{"--headless", "--port", "all"}, {}, true},
      {{"--identify", "--port=all"}, {}, true},
      {{"--headless", "--port", "1,3,5"}, {{1, {}}, {3, {}}, {5, {}}}, false},
      {{"--headless", "--port", "2", "--port", "7"}, {{2, {}}, {7, {}}}, false},
      {{"--headless", "--port", "1,/dev/simUSB0", "--port=COM12"},
       {{1, {}}, {0, "/dev/simUSB0"}, {0, "COM12"}}, false},
  };
  for (const Case& c : cases) {
    const console::LaunchOptions options = app::ParseArguments(QStringList{"qv5713-upgrade"} + c.arguments);
    const std::string name = c.arguments.join(' ').toStdString();
    // Several holds both for all and for more than one choice.
    EXPECT_TRUE(options.ports.Several()) << name;
    EXPECT_EQ(options.ports.all, c.all) << name;
    ASSERT_EQ(options.ports.choices.size(), c.ports.size()) << name;
    for (std::size_t i = 0; i < c.ports.size(); ++i) {
      EXPECT_EQ(options.ports.choices[i].number, c.ports[i].number) << name;
      EXPECT_EQ(options.ports.choices[i].device, c.ports[i].device) << name;
    }
  }
  // One port, however it is written, is the run on one port as ever.
  const console::LaunchOptions one = app::ParseArguments({"qv5713-upgrade", "--headless", "--port", "4"});
  // A single port is not several, so it keeps the single-port behaviour that --trace needs.
  EXPECT_FALSE(one.ports.Several());
  ASSERT_EQ(one.ports.choices.size(), 1u);
  EXPECT_EQ(one.ports.choices[0].number, 4);

  for (const QStringList& arguments : {
           // Refused lists: duplicates, whether as numbers or devices; all combined with anything
           // else; empty entries; a number out of range in a list; --trace with several ports or
           // all; --history with more than one port or all; and --check with all.
           QStringList{"--headless", "--port", "1,1"},
           QStringList{"--headless", "--port", "3", "--port", "3"},
           QStringList{"--headless", "--port", "/dev/simS0,/dev/simS0"},
           QStringList{"--headless", "--port", "all", "--port", "2"},
           QStringList{"--headless", "--port", "all,2"},
           QStringList{"--headless", "--port", "1,,2"},
           QStringList{"--headless", "--port", "1,"},
           QStringList{"--headless", "--port", "1,9"},
           QStringList{"--headless", "--port", "0,2"},
           QStringList{"--headless", "--port", "all", "--trace", "/t.log"},
           QStringList{"--headless", "--port", "1,2", "--trace", "/t.log"},
           QStringList{"--history", "--port", "1", "--port", "2"},
           QStringList{"--history", "--port", "all"},
           QStringList{"--check", "--port", "all"},
       }) {
    EXPECT_THROW(app::ParseArguments(QStringList{"qv5713-upgrade"} + arguments), std::invalid_argument)
        << arguments.join(' ').toStdString();
  }
}

TEST(ArgumentParserTest, RecordConfirmAndHistoryReachTheirSettings) {
  console::LaunchOptions options = app::ParseArguments({"qv5713-upgrade", "--headless", "--confirm"});
  // A bare --confirm takes the default wait, and --confirm=5 gives five seconds.
  EXPECT_EQ(options.confirm, app::kDefaultConfirmWait);
  options = app::ParseArguments({"qv5713-upgrade", "--headless", "--confirm=5", "--record", "/r.sqlite"});
  EXPECT_EQ(options.confirm, std::chrono::seconds(5));
  EXPECT_EQ(options.recordFile, "/r.sqlite");
  EXPECT_FALSE(options.noRecord);
  options = app::ParseArguments({"qv5713-upgrade", "--identify", "--no-record"});
  EXPECT_TRUE(options.noRecord);
  // Without --confirm the optional stays empty, even in --identify.
  EXPECT_FALSE(options.confirm);
  options = app::ParseArguments({"qv5713-upgrade", "--no-record"});
  // --no-record alone stays in Window mode, whereas --json alone is refused above.
  EXPECT_EQ(options.mode, console::LaunchMode::Window);
  EXPECT_TRUE(options.noRecord);
  options = app::ParseArguments({"qv5713-upgrade", "--history", "--since", "2026-12-01", "--port", "3", "--csv"});
  EXPECT_EQ(options.mode, console::LaunchMode::History);
  // A date alone becomes midnight UTC.
  EXPECT_EQ(options.historySinceUtc, "2026-12-01T00:00:00Z");
  EXPECT_EQ(options.historyPort, 3);
  // Under --history, --port fills historyPort as a number, not choices.
  EXPECT_TRUE(options.ports.choices.empty()) << "--port of --history filters; it opens nothing";
  EXPECT_TRUE(options.csv);
  EXPECT_FALSE(options.csvByteOrderMark);
  // The mark only when asked for: it is part of the CSV's first field to other readers.
  for (const QStringList& arguments : {QStringList{"qv5713-upgrade", "--history", "--csv-bom"},
                                       QStringList{"qv5713-upgrade", "--history", "--csv", "--csv-bom"}}) {
    const console::LaunchOptions bom = app::ParseArguments(arguments);
    EXPECT_TRUE(bom.csv && bom.csvByteOrderMark) << arguments.join(' ').toStdString();
  }
  // A time with its zone is taken to UTC, as the record keeps times.
  options = app::ParseArguments({"qv5713-upgrade", "--history", "--since=2026-12-01T08:30:00+02:00", "--json"});
  // The offset is subtracted: 08:30 at +02:00 gives 06:30Z.
  EXPECT_EQ(options.historySinceUtc, "2026-12-01T06:30:00Z");
  EXPECT_TRUE(options.json);
}

// The machine's zone for as long as it lives (a POSIX TZ text, which needs no zone files).
class LocalZone {
 public:
  // Remembers whether TZ was set and its old value, then sets the new zone. tzset makes the C
  // library reread TZ, so local-time conversions follow it.
  explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    ::tzset();
  }
  // Puts back the old TZ, or removes it if there was none, so later tests see the machine's own
  // zone.
  ~LocalZone() {
    if (had_) {
      qputenv("TZ", old_);
    } else {
      qunsetenv("TZ");
    }
    ::tzset();
  }
  // Copies are deleted so the restore runs exactly once.
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  bool had_;
  QByteArray old_;
};

// --since without a zone is UTC, as the record keeps times, wherever the machine is.
TEST(ArgumentParserTest, SinceWithoutAZoneIsUtc) {
  // A time without a zone comes out unchanged with Z under two zones of different offsets. Seconds
  // are optional and a date alone gives midnight. An explicit offset is converted, and -05:00
  // rolls over into the next day. A local time skipped by a summer-time change is still accepted
  // as written.
  const struct {
    const char* zone;
    const char* since;
    const char* utc;
  } cases[] = {
      {"XST-9", "2026-12-17T22:46:00", "2026-12-17T22:46:00Z"},
      {"XST-9", "2026-12-17T22:46", "2026-12-17T22:46:00Z"},
      {"XST+5", "2026-12-17T22:46:00", "2026-12-17T22:46:00Z"},
      {"XST-9", "2026-12-17T22:46:00+02:00", "2026-12-17T20:46:00Z"},
      {"XST-9", "2026-12-17T22:46:00-05:00", "2026-12-18T03:46:00Z"},
      {"XST-9", "2026-12-17", "2026-12-17T00:00:00Z"},
      // An hour that Central Europe's change to summer time skips.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29T02:30:00", "2026-03-29T02:30:00Z"},
  };
  for (const auto& c : cases) {
    // Each case sets its zone, and the zone is restored when the case's iteration ends.
    const LocalZone zone(c.zone);
    EXPECT_EQ(app::ParseArguments({"qv5713-upgrade", "--history", "--since", c.since}).historySinceUtc, c.utc)
        << c.since << " in " << c.zone;
  }
}

TEST(ArgumentParserTest, OnlyTheImageFolderBelongsToTheWindow) {
  const auto wants = [](std::vector<const char*> args) {
    // Builds argc and argv from the literals; const_cast only adapts the array type that
    // WantsConsole takes.
    return app::WantsConsole(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  };
  // The window is chosen only for no arguments, --images with its value in either spelling,
  // --record and --no-record. That holds even when the value after --images looks like an option.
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
  // A misspelt option or stray word goes to the console, where the parser can refuse it.
  EXPECT_TRUE(wants({"qv5713-upgrade", "--imagez", "/i"})) << "a slip of the hand is no window";
  EXPECT_TRUE(wants({"qv5713-upgrade", "stray"}));
}

TEST(ArgumentParserTest, HelpHasAUsageLineAndEveryOptionTwoSpacesIn) {
  const std::string help = app::UsageText();
  // rfind from position 0 tests a prefix: the usage line must open the text.
  EXPECT_EQ(help.rfind("Usage: qv5713-upgrade", 0), 0u);
  for (const char* option : {"  -h, --help  ", "  -V, --version  ", "  --headless  ", "  --identify  ",
                             "  --check  ", "  --list-ports  ", "  --port PORT  ", "  --images DIR  ",
                             "  --trace FILE  ", "  --json  ", "  -q, --quiet  ", "  -v, --verbose  ",
                             "  --history  ", "  --record FILE  ", "  --no-record  ", "  --since DATE  ",
                             "  --csv  ", "  --csv-bom  ", "  --confirm[=SECONDS]  "}) {
    // Each option must start a line, be indented by two spaces and be followed by two spaces
    // before its description.
    EXPECT_NE(help.find(std::string("\n") + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace qv::test
