/*
 * Turns the command line into LaunchOptions, and builds the --help text from the same option
 * table. ParseArguments first takes --confirm off the arguments, then lets QCommandLineParser read
 * them, refusing unknown words and repeated options. Next it settles on one mode, derives from it
 * what the other options may do, and runs the Read* steps in a fixed order that fills
 * LaunchOptions. ReadFiles depends on the ports that ReadPortsAndHistory has already stored. Every
 * refusal leaves through Refuse as std::invalid_argument with its message. WantsConsole separately
 * decides from raw argv whether anything beyond the window's own options was given.
 */
#include "app/ArgumentParser.h"

#include "app/CommandLine.h"
#include "app/ImageFolder.h"
#include "app/PlatformHelp.h"
#include "image/NativePath.h"
#include "record/RecordLocation.h"
#include "serial/PortMap.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace qv::app {

namespace {

// Where an option's help names devices as the system does (PlatformHelp.h).
constexpr const char* kDevicesMark = "@DEVICES@";

// Every option, as the parser knows it and as --help lists it.
struct OptionText {
  // Only the --help listing uses this text; the parser's names come from KnownOptions, so the two
  // must be kept in step by hand.
  const char* names;  // as --help shows them
  const char* help;
};

// Listed in --help in this order. Continuation lines of a help text begin with 20 spaces so that
// they line up under the help column that UsageText pads the names to.
constexpr OptionText kOptionTexts[] = {
    {"-h, --help", "show this help and exit"},
    {"-V, --version", "show the utility's version and exit"},
    {"--headless", "run one upgrade without a window, as if Start had been pressed"},
    {"--identify", "identify the instrument and say what an upgrade would do; nothing is\n"
                   "                    erased and the instrument is never switched to its loader"},
    {"--check", "check both image files as an upgrade would, and summarise them;\n"
                "                    opens no port"},
    {"--list-ports", "list the ports 1 to 8 that exist, with their device and state"},
    {"--history", "print the service record: every upgrade and identification run,\n"
                  "                    newest first (--since DATE, --port N, --json, --csv)"},
    {"--port PORT", "the port: a number from 1 to 8 or a device (@DEVICES@); default: the first that opens.\n"
                    "                    Several ports (--port 1,3,5, --port given again, or --port all\n"
                    "                    for every port that opens) are upgraded at once"},
    {"--images DIR", "the folder of Application.hex and Programs.hex"},
    {"--trace FILE", "write every byte sent and received, with timestamps, to FILE: a\n"
                     "                    new file, or a regular file that is none of the images,\n"
                     "                    the port and the service record"},
    {"--confirm[=SECONDS]", "after \"Programming successful!\" ask the restarted instrument\n"
                            "                    again, for at most SECONDS (default 30); exit 4 when it\n"
                            "                    does not come back with the new software"},
    {"--record FILE", "keep the service record in FILE (default: the machine's,\n"
                      "                    see Service record below)"},
    {"--no-record", "keep no service record of this run"},
    {"--since DATE", "--history: runs started on or after DATE (UTC unless it names a\n"
                     "                    zone: 2026-12-01, 2026-12-01T08:00:00, 2026-12-01T08:00:00+02:00)"},
    {"--csv", "--history: comma-separated values with a header line (on a terminal,\n"
              "                    control characters in a field are shown escaped)"},
    {"--csv-bom", "--history: as --csv, after a UTF-8 byte order mark, which Excel\n"
                  "                    needs to show letters beyond ASCII (--history --csv-bom >\n"
                  "                    runs.csv); scripts and other readers want --csv"},
    {"--json", "JSON Lines on stdout instead of the status lines"},
    {"-q, --quiet", "print only warnings and errors"},
    {"-v, --verbose", "print each step's detail as well"},
};

// Nothing returns after a refusal: the message travels in the exception, and ParseArguments
// produces no options at all.
[[noreturn]] void Refuse(const std::string& reason) { throw std::invalid_argument(reason); }

// "from 1 to 8": the port numbers the port map knows.
std::string PortNumberRange() {
  // Built from the port map's constants, so the messages follow its range rather than a fixed "1
  // to 8".
  return "from " + std::to_string(serial::kFirstPort) + " to " + std::to_string(serial::kLastPort);
}

// Text made only of digits is a port number and must lie in the range; any other text is a device,
// with number 0 and its bytes kept. Examples: "3" gives {3, no device}, "12" is refused with "...,
// not 12", and an overflowing "99999999999" fails toInt and is refused the same way. Each path
// either returns a value or throws, so callers dereference the optional without testing it.
std::optional<console::PortChoice> ParsePort(const QString& text) {
  const std::string needs = "--port needs a port number " + PortNumberRange() + " or a device";
  if (text.isEmpty()) Refuse(needs);
  bool number = true;
  for (const QChar c : text) number = number && c.isDigit();
  if (!number) return console::PortChoice{0, ArgumentBytes(text)};
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < serial::kFirstPort || value > serial::kLastPort) Refuse(needs + ", not " + text.toStdString());
  return console::PortChoice{static_cast<std::uint16_t>(value), {}};
}

// The word of --port that asks for every port 1..8 that opens.
constexpr const char* kAllPorts = "all";

// A number and a device path that happen to name the same port still count as different choices.
bool SamePort(const console::PortChoice& a, const console::PortChoice& b) {
  return a.number == b.number && a.device == b.device;
}

// Every --port value, each a port or a comma-separated list of them, or "all" on its own.
void ParsePorts(const QStringList& values, console::LaunchOptions& options) {
  // Collected across every --port value in order; for example --port 1,3 --port 5 gives 1, 3, 5.
  std::vector<console::PortChoice> ports;
  for (const QString& value : values) {
    // "all" is accepted only as the sole --port value; inside a list it is refused below.
    if (value == QLatin1String(kAllPorts)) {
      if (values.size() > 1) Refuse("--port all cannot be combined with other ports");
      options.ports.all = true;
      // Leaves choices empty: all=true alone stands for the ports.
      return;
    }
    // An empty item, as in "1,,3", reaches ParsePort as empty text and is refused there.
    for (const QString& item : value.split(QLatin1Char(','))) {
      if (item == QLatin1String(kAllPorts)) Refuse("--port all cannot be combined with other ports");
      const console::PortChoice choice = *ParsePort(item);
      // Quadratic, but the list is at most a few ports; a repeated port is refused rather than
      // upgraded twice.
      for (const console::PortChoice& taken : ports) {
        if (SamePort(taken, choice)) {
          Refuse("--port " + item.toStdString() + " is given more than once");
        }
      }
      ports.push_back(choice);
    }
  }
  options.ports.choices = std::move(ports);
}

// Gives the option that selects a mode, for use in refusal messages; the window has no option,
// hence the fallback text.
const char* ModeName(console::LaunchMode mode) {
  switch (mode) {
    case console::LaunchMode::History: return "--history";
    case console::LaunchMode::Headless: return "--headless";
    case console::LaunchMode::Identify: return "--identify";
    case console::LaunchMode::Check: return "--check";
    case console::LaunchMode::ListPorts: return "--list-ports";
    case console::LaunchMode::Help: return "--help";
    case console::LaunchMode::Version: return "--version";
    case console::LaunchMode::Window: break;
  }
  return "the window";
}

}  // namespace

// Returns true at the first argument that the window does not accept on its own. The window
// accepts --images and --record with their values, and --no-record. argv[0] is skipped. Example:
// "--images DIR" gives false, while "--images DIR --check" gives true.
bool WantsConsole(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--images" || argument == "--record") {
      // The value is skipped even if it begins with "--", so "--record --check" does not ask for
      // the console. A trailing "--images" with no value simply ends the loop.
      ++i;  // its value, whatever it looks like
      continue;
    }
    if (argument.starts_with("--images=") || argument.starts_with("--record=") ||
        argument == "--no-record") {
      continue;
    }
    return true;
  }
  return false;
}

namespace {

// --confirm takes its value only as --confirm=SECONDS, which the parser cannot express:
// it is taken off the arguments here. Nothing when it is not given.
std::optional<std::chrono::seconds> TakeConfirm(QStringList& arguments) {
  // Scans from index 1 because index 0 is the program name, and stops at "--" so that later words
  // are left alone.
  std::optional<std::chrono::seconds> wait;
  for (qsizetype i = 1; i < arguments.size();) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--")) break;
    const bool bare = argument == QLatin1String("--confirm");
    if (!bare && !argument.startsWith(QLatin1String("--confirm="))) {
      ++i;
      continue;
    }
    // Refuses a second --confirm, bare or with a value.
    if (wait) Refuse("--confirm is given more than once");
    // A bare --confirm waits kDefaultConfirmWait; the value form overwrites this below.
    wait = kDefaultConfirmWait;
    if (!bare) {
      bool ok = false;
      const int seconds = argument.mid(static_cast<qsizetype>(std::strlen("--confirm="))).toInt(&ok);
      // Refuses text that toInt cannot read, such as "--confirm=abc" or an empty "--confirm=", and
      // any number outside 1 to 3600.
      if (!ok || seconds < 1 || seconds > 3600) {
        Refuse("--confirm needs a number of seconds from 1 to 3600, not " +
               argument.mid(static_cast<qsizetype>(std::strlen("--confirm="))).toStdString());
      }
      wait = std::chrono::seconds(seconds);
    }
    // Removed in place, so i is not advanced: the next argument has moved into position i.
    arguments.removeAt(i);
  }
  return wait;
}

// Whether an ISO 8601 date and time (2026-12-01T08:00:00...) names its zone: Z or an
// offset after the date.
bool NamesZone(const QString& text) {
  // Skips the 10 characters of the date, so its own hyphens do not count. A '-' after the date is
  // a negative offset, as in "2026-12-01T08:00:00-05:00". Text of 10 characters or fewer leaves
  // nothing to search, and the result is false.
  const QStringView time = QStringView(text).mid(10);
  return time.contains(u'Z') || time.contains(u'+') || time.contains(u'-');
}

// DATE of --since as the record writes times: "2026-12-01" is that day's start, and a date
// and time without a zone is UTC as well, whatever the machine's own zone.
std::string SinceUtc(const QString& text) {
  const QDate day = QDate::fromString(text, Qt::ISODate);
  // Only a bare 10-character date becomes that day's midnight in UTC; a date with a time goes
  // through the path below.
  if (day.isValid() && text.size() == 10) {
    return QDateTime(day, QTime(0, 0), Qt::UTC).toString(Qt::ISODate).toStdString();
  }
  // Read as UTC from the start: as local time, an hour that a change to summer time skips
  // would not even exist.
  QDateTime when = QDateTime::fromString(NamesZone(text) ? text : text + u'Z', Qt::ISODate);
  if (!when.isValid()) {
    Refuse("--since needs a date (2026-12-01) or a date and time (2026-12-01T08:00:00Z), not " +
           text.toStdString());
  }
  return when.toUTC().toString(Qt::ISODate).toStdString();
}

}  // namespace

namespace {

// Every option the command line knows.
struct KnownOptions {
  // Names without dashes; the options that take a value give it a value name.
  QCommandLineOption help{QStringList{"h", "help"}};
  QCommandLineOption version{QStringList{"V", "version"}};
  QCommandLineOption headless{"headless"};
  QCommandLineOption identify{"identify"};
  QCommandLineOption check{"check"};
  QCommandLineOption listPorts{"list-ports"};
  QCommandLineOption history{"history"};
  QCommandLineOption record{"record", {}, "file"};
  QCommandLineOption noRecord{"no-record"};
  QCommandLineOption since{"since", {}, "date"};
  QCommandLineOption csv{"csv"};
  QCommandLineOption csvBom{"csv-bom"};
  QCommandLineOption port{"port", {}, "port"};
  QCommandLineOption images{"images", {}, "folder"};
  QCommandLineOption trace{"trace", {}, "file"};
  QCommandLineOption json{"json"};
  QCommandLineOption quiet{QStringList{"q", "quiet"}};
  QCommandLineOption verbose{QStringList{"v", "verbose"}};

  // The list handed to the parser: an option left out here would be refused as unknown even though
  // it has a member.
  QList<QCommandLineOption> All() const {
    return {help, version, headless, identify, check, listPorts, history, port, images,
            trace, json, quiet, verbose, record, noRecord, since, csv, csvBom};
  }
};

// The command line read by the parser: no word it does not know, no option given twice
// (but --port for a run, which takes several ports and checks them itself).
void ReadKnownOptions(QCommandLineParser& parser, const KnownOptions& known, const QStringList& arguments) {
  // With this mode "-qv" reads as -q -v, which ReadOutput then refuses as contradictory.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
  // Options after a stray word are still read as options; that word is then refused as an unknown
  // argument.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
  parser.addOptions(known.All());
  if (!parser.parse(arguments)) Refuse(parser.errorText().toStdString());
  if (!parser.positionalArguments().isEmpty()) {
    Refuse("Unknown argument: " + parser.positionalArguments().first().toStdString());
  }
  // optionNames holds one entry per occurrence, so a count above 1 means the option was repeated.
  // Only --port may repeat, and only for --headless or --identify.
  for (const QString& name : parser.optionNames()) {
    const bool severalPorts = name == QLatin1String("port") &&
                              (parser.isSet(known.headless) || parser.isSet(known.identify));
    if (!severalPorts && parser.optionNames().count(name) > 1) {
      Refuse("--" + name.toStdString() + " is given more than once");
    }
  }
}

// One mode at most; --identify is a headless run that stops after identification, so
// saying both is fine.
console::LaunchMode ReadMode(const QCommandLineParser& parser, const KnownOptions& known) {
  // Each take refuses a second mode and names both. For --check --history the message reads
  // "--history cannot be combined with --check", because check is taken first.
  console::LaunchMode mode = console::LaunchMode::Window;
  const auto take = [&](const QCommandLineOption& option, console::LaunchMode asked) {
    if (!parser.isSet(option)) return;
    if (mode != console::LaunchMode::Window) {
      Refuse(std::string(ModeName(asked)) + " cannot be combined with " + ModeName(mode));
    }
    mode = asked;
  };
  take(known.help, console::LaunchMode::Help);
  take(known.version, console::LaunchMode::Version);
  // --identify is set without take, and --headless is then not looked at, so giving both stays a
  // single Identify mode.
  if (parser.isSet(known.identify)) {
    mode = console::LaunchMode::Identify;
  } else {
    take(known.headless, console::LaunchMode::Headless);
  }
  take(known.check, console::LaunchMode::Check);
  take(known.listPorts, console::LaunchMode::ListPorts);
  take(known.history, console::LaunchMode::History);
  return mode;
}

// What the mode of options lets the other options do.
struct ModeTraits {
  bool runs;     // --headless, --identify: a run on a port
  bool console;  // anything but the window
  bool informs;  // --help, --version
  bool lists;    // --history
};

// Fields in declaration order: runs, console, informs, lists.
ModeTraits TraitsOf(console::LaunchMode mode) {
  return {mode == console::LaunchMode::Headless || mode == console::LaunchMode::Identify, mode != console::LaunchMode::Window,
          mode == console::LaunchMode::Help || mode == console::LaunchMode::Version, mode == console::LaunchMode::History};
}

// --port (the ports of a run, or the port --history keeps to), --since and --csv.
void ReadPortsAndHistory(const QCommandLineParser& parser, const KnownOptions& known,
                         const ModeTraits& mode, console::LaunchOptions& options) {
  // With --history, --port keeps the record to one port number; a device has number 0 and is
  // refused. A repeated --port has already been refused here, since only run modes may repeat it.
  if (parser.isSet(known.port) && mode.lists) {
    const std::optional<console::PortChoice> choice = ParsePort(parser.value(known.port));
    if (choice->number == 0) Refuse("--history --port needs a port number " + PortNumberRange());
    options.historyPort = choice->number;
  } else if (parser.isSet(known.port)) {
    if (!mode.runs) Refuse("--port goes with --headless, --identify or --history");
    ParsePorts(parser.values(known.port), options);
  }
  if (parser.isSet(known.since)) {
    if (!mode.lists) Refuse("--since goes with --history");
    options.historySinceUtc = SinceUtc(parser.value(known.since));
  }
  // Either option sets csv; --csv-bom also sets the byte order mark below, so giving both is
  // allowed and acts as --csv-bom.
  for (const QCommandLineOption* option : {&known.csv, &known.csvBom}) {
    if (!parser.isSet(*option)) continue;
    const std::string name = "--" + option->names().constFirst().toStdString();
    if (!mode.lists) Refuse(name + " goes with --history");
    if (parser.isSet(known.json)) Refuse(name + " and --json contradict each other");
    options.csv = true;
  }
  options.csvByteOrderMark = parser.isSet(known.csvBom);
}

// --record, --no-record and --confirm.
void ReadRecordAndConfirm(const QCommandLineParser& parser, const KnownOptions& known,
                          const ModeTraits& mode, std::optional<std::chrono::seconds> confirmWait,
                          console::LaunchOptions& options) {
  if (parser.isSet(known.record) && parser.isSet(known.noRecord)) {
    Refuse("--record and --no-record contradict each other");
  }
  // Runs and the window write a record. --history only reads one, which is why it may name
  // --record but not --no-record.
  const bool records = mode.runs || options.mode == console::LaunchMode::Window;
  if (parser.isSet(known.record)) {
    if (!records && !mode.lists) Refuse("--record goes with --headless, --identify, --history or the window");
    options.recordFile = ArgumentBytes(parser.value(known.record));
    if (options.recordFile.empty()) Refuse("--record needs a file");
  }
  if (parser.isSet(known.noRecord)) {
    if (!records) Refuse("--no-record goes with --headless, --identify or the window");
    options.noRecord = true;
  }
  if (confirmWait) {
    // --identify is refused too: only a full headless upgrade restarts the instrument that
    // --confirm asks again.
    if (options.mode != console::LaunchMode::Headless) Refuse("--confirm goes with --headless");
    options.confirm = confirmWait;
  }
}

// --trace and --images, their bytes kept as given.
void ReadFiles(const QCommandLineParser& parser, const KnownOptions& known, const ModeTraits& mode,
               console::LaunchOptions& options) {
  if (parser.isSet(known.trace)) {
    if (!mode.runs) Refuse("--trace goes with --headless or --identify");
    options.traceFile = ArgumentBytes(parser.value(known.trace));
    if (options.traceFile.empty()) Refuse("--trace needs a file");
    // Depends on ReadPortsAndHistory having run first: ports.Several() reflects the parsed --port
    // values.
    if (options.ports.Several()) Refuse("--trace goes with one port, not several");
  }
  options.imagesGiven = parser.isSet(known.images);
  // Without --images the default folder is used, and missing images are only noted here, not
  // refused, so modes that need no images still run.
  if (!options.imagesGiven) {
    options.imageFolder = DefaultImageFolder();
    options.imagesMissing = !MissingImagesHint(options.imageFolder).empty();
    return;
  }
  // --check and the run modes take --images; help, version and the port list have no use for it.
  if (mode.informs || options.mode == console::LaunchMode::ListPorts) {
    Refuse(std::string("--images does not go with ") + ModeName(options.mode));
  }
  options.imageFolder = ArgumentBytes(parser.value(known.images));
  // An empty folder would silently mean wherever the user happens to stand.
  if (options.imageFolder.empty()) Refuse("--images needs a folder");
  // Found out now, before a port is touched, rather than after the instrument has been
  // identified.
  if (!IsFolder(options.imageFolder)) {
    Refuse("--images " + image::NativePath(options.imageFolder) + ": not a folder");
  }
}

// --json, --quiet and --verbose.
void ReadOutput(const QCommandLineParser& parser, const KnownOptions& known, const ModeTraits& mode,
                console::LaunchOptions& options) {
  if (parser.isSet(known.json)) {
    // Allowed only for the console modes other than --help and --version.
    if (!mode.console || mode.informs) {
      Refuse("--json goes with --headless, --identify, --check, --list-ports or --history");
    }
    options.json = true;
  }
  const bool quiet = parser.isSet(known.quiet);
  const bool verbose = parser.isSet(known.verbose);
  if (quiet && verbose) Refuse("--quiet and --verbose contradict each other");
  if ((quiet || verbose) && (!mode.console || mode.informs)) {
    Refuse("--quiet and --verbose go with --headless, --identify, --check or --list-ports");
  }
  // Verbosity keeps its default unless one of the two was given; both together were refused above.
  if (quiet) options.verbosity = console::Verbosity::Quiet;
  if (verbose) options.verbosity = console::Verbosity::Verbose;
}

}  // namespace

console::LaunchOptions ParseArguments(const QStringList& givenArguments) {
  // A copy, because TakeConfirm removes --confirm from the list it is given.
  QStringList arguments = givenArguments;
  const std::optional<std::chrono::seconds> confirmWait = TakeConfirm(arguments);
  const KnownOptions known;
  QCommandLineParser parser;
  // The steps below read options.mode and fields that earlier steps fill, so their order must stay
  // as it is.
  ReadKnownOptions(parser, known, arguments);
  console::LaunchOptions options;
  options.mode = ReadMode(parser, known);
  const ModeTraits mode = TraitsOf(options.mode);
  ReadPortsAndHistory(parser, known, mode, options);
  ReadRecordAndConfirm(parser, known, mode, confirmWait, options);
  ReadFiles(parser, known, mode, options);
  ReadOutput(parser, known, mode, options);
  return options;
}

namespace {

// The default record file shown in --help, with the system's separators, or a note when no
// application data folder is known.
std::string RecordDefaultHelp() {
  const std::string folder = record::MachineRecordFolder();
  if (folder.empty()) return "none: the system names no application data folder";
  return QDir::toNativeSeparators(QDir(QString::fromStdString(folder))
                                      .filePath(QString::fromLatin1(record::kRecordFileName)))
      .toStdString();
}

}  // namespace

std::string UsageText() {
  std::string text =
      "Usage: qv5713-upgrade [--images DIR] [--record FILE | --no-record]\n"
      "  or:  qv5713-upgrade --headless [--port PORT,...] [--images DIR] [--trace FILE] [--json] [-q|-v]\n"
      "                     [--confirm[=SECONDS]] [--record FILE | --no-record]\n"
      "  or:  qv5713-upgrade --identify [--port PORT] [--trace FILE] [--json] [--record FILE | --no-record]\n"
      "  or:  qv5713-upgrade --check [--images DIR] [--json] [-q]\n"
      "  or:  qv5713-upgrade --list-ports [--json]\n"
      "  or:  qv5713-upgrade --history [--since DATE] [--port N] [--json | --csv | --csv-bom]\n"
      "                     [--record FILE]\n"
      "Upgrade the software of a QV/5713 instrument over its serial line from\n"
      "Application.hex and Programs.hex. Without options it is the window; press Start.\n"
      "\n"
      "Options:\n";
  for (const OptionText& option : kOptionTexts) {
    // Pads the name to column 20. A name whose length plus the two leading spaces reaches 20 is
    // written whole, followed by two spaces instead. Example: "--confirm[=SECONDS]" is 19
    // characters, 2 + 19 = 21, so its help starts right after two spaces.
    std::string line = std::string("  ") + option.names;
    line.resize(20, ' ');
    if (std::strlen(option.names) + 2 >= 20) line = std::string("  ") + option.names + "  ";
    std::string help = option.help;
    // The devices as this system names them.
    if (const std::size_t at = help.find(kDevicesMark); at != std::string::npos) {
      help.replace(at, std::strlen(kDevicesMark), PortDeviceExamples());
    }
    text += line + help + "\n";
  }
  text +=
      "\n"
      "Exit status:\n"
      "  0    success (--identify: the instrument answered)\n"
      "  1    the run ended with a message, or was cancelled\n"
      "  2    no port could be opened, or the arguments are wrong\n"
      "  3    the instrument does not require an upgrade\n"
      "  4    --confirm: the restarted instrument did not confirm the upgrade\n"
      + std::string(StoppedExitLines()) +
      "  Several ports: 0 when every instrument that answered ended upgraded or\n"
      "  current, 1 when any run failed, 2 when none answered (with --port all a\n"
      "  port where nothing answers is no instrument, no failure)\n"
      "\n"
      "Ports:\n"
      "  Port n is the device named by the environment variable QV5713_PORT_<n> when that\n" +
      std::string(PortNumberHelp()) +
      "\n"
      "Service record:\n"
      "  Every upgrade and identification run (window and console) is kept in an SQLite\n"
      "  database: when, by whom, on which port and device, the instrument's identity\n"
      "  before and after, each image sent with its SHA-256, and how the run ended.\n"
      "  Default: the file the environment variable QV5713_RECORD names, else\n"
      "  " + RecordDefaultHelp() + "\n"
      "\n"
      "Images:\n";
  const std::string images = ImageSearchHelp();
  // Indents each line of the image search help by two spaces. A last line without '\n' is still
  // written, and a trailing '\n' adds no empty line because start then equals the size.
  for (std::size_t start = 0; start < images.size();) {
    const std::size_t end = images.find('\n', start);
    text += "  " + images.substr(start, end - start) + "\n";
    start = end == std::string::npos ? images.size() : end + 1;
  }
  return text;
}

}  // namespace qv::app
