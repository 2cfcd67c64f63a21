// qv5713-upgrade: the software upgrade utility of the QV/5713. Without arguments it is the
// window; --headless and --check are front ends for automation over the same engine.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/DisplayCheck.h"
#include "app/CommandLine.h"
#include "app/ImageFolder.h"
#include "app/ArgumentParser.h"
#include "app/WindowOptions.h"
#include "console/ConsoleOutput.h"
#include "console/ConsoleRecording.h"
#include "console/ConsoleOutcome.h"
#include "console/ConsoleRun.h"
#include "console/ConsoleSink.h"
#include "console/ExitCodes.h"
#include "console/HistoryListing.h"
#include "console/ImageCheckReport.h"
#include "console/JsonLine.h"
#include "console/PortListing.h"
#include "console/ResultLine.h"
#include "console/RunFiles.h"
#include "console/ShownText.h"
#include "console/SignalBridge.h"
#include "console/TerminalCheck.h"
#include "image/NativePath.h"
#include "record/RecordChoice.h"
#include "record/RecordLocation.h"
#include "record/RunRecorder.h"
#include "record/ServiceRecord.h"
#include "serial/SystemComPort.h"
#include "upgrade/UpgradeTexts.h"
#include "window/ExceptionDisplay.h"
#include "window/MainForm.h"
#include "window/QtMessageBoxes.h"

namespace qv::app {
namespace {

// A problem of the record as the window's box says it; empty for none.
std::string WindowRecordProblemText(const qv::record::RecordProblem& problem) {
  const std::string record = "The service record " + image::NativePath(problem.path);
  switch (problem.kind) {
    case qv::record::RecordProblem::Kind::NotKept: {
      std::string refusal = problem.choice.Refusal();
      refusal.front() = 'T';  // "the service record ...", a sentence of the box's own
      return refusal + " and runs are not recorded.";
    }
    case qv::record::RecordProblem::Kind::Elsewhere:
      return {};
    case qv::record::RecordProblem::Kind::NotWritten:
      return record + " cannot be written (" + problem.why + "); the run goes on unrecorded.";
    case qv::record::RecordProblem::Kind::NotInTime:
      break;
  }
  return record + " cannot be written in time (another program holds it); the run's row is "
                  "left as it was last written.";
}

int RunWindow(const console::LaunchOptions& options, window::QtMessageBoxes& boxes) {
  const std::unique_ptr<serial::ComPort> serialPort = serial::MakeSystemComPort();
  window::TMainForm mainForm(*serialPort, boxes, options.imageFolder);
  mainForm.SetImagesMissingFromSearch(!options.imagesGiven && options.imagesMissing);
  if (!options.imagesGiven) mainForm.SetImageSearch([] { return DefaultImageFolder(); });
  // A stop signal ends a run as closing the window does, and the program with its code.
  const console::SignalBridge stopSignals;
  int stopSignal = 0;
  QObject::connect(&stopSignals, &console::SignalBridge::Raised, &mainForm, [&](int signalNumber) {
    if (stopSignal == 0) stopSignal = signalNumber;
    mainForm.CloseOnSignal();
  });
  boxes.SetOwner(&mainForm);
  // Every run of the window is kept in the service record, written on a thread of its own; a
  // record that cannot be kept is said in a box (once, as the window opens), and the window
  // works on without it. The boxes come from the event loop, never inside one of the
  // engine's handlers. A default record this user may not write sends the runs to the
  // user's own without a word: the runs are kept, and a box at every start would say
  // nothing the technician can act on.
  std::unique_ptr<qv::record::RecordWriter> writer;
  std::unique_ptr<qv::record::RunRecorder> recorder;
  if (const std::string path = console::RecordPath(options); !path.empty()) {
    const auto say = [&mainForm, &boxes](const qv::record::RecordProblem& problem) {
      const std::string text = WindowRecordProblemText(problem);
      if (text.empty()) return;
      QTimer::singleShot(0, &mainForm, [&boxes, text] { boxes.Warning(qv::Caption(), text); });
    };
    // The window opens its port only once it shows: of the run's files, the images are
    // all there is to compare the record with now.
    if (const std::string clash = console::RecordClash(path, console::RunFiles(options.imageFolder, {})); !clash.empty()) {
      qv::record::RecordProblem problem{qv::record::RecordProblem::Kind::NotKept, path, {}, {}};
      problem.choice.refused = path;
      problem.choice.refusedWhy = clash;
      say(problem);
    } else {
      writer = std::make_unique<qv::record::RecordWriter>(console::RecordRequestOf(options), say);
      recorder = std::make_unique<qv::record::RunRecorder>(
          *writer, "window", [&serialPort] { return console::LineFactsOf(*serialPort); },
          [&mainForm](qv::Area area, const std::atomic<bool>& stop) {
            return console::RecordedImageOf(mainForm.ImageFolder(), area, stop);
          });
      recorder->SetCompleteOnRunEnded(true);
      mainForm.SetRunObserver(recorder.get());
    }
  }
  mainForm.show();
  QApplication::exec();
  mainForm.SetRunObserver(nullptr);
  // The window is gone; its last row gets a moment to be written, a short one after a stop.
  if (writer) writer->Drain(stopSignal != 0 ? console::kRecordPatienceAfterStop : console::kRecordPatience);
  return stopSignal != 0 ? console::ExitCodeForSignal(stopSignal) : 0;
}

// The usage lines of --help, each as a note: standard error carries nothing else.
void PrintUsageNotes(std::ostream& err) {
  const std::string usage = UsageText();
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    const std::string line = usage.substr(start, end - start);
    // The synopsis: its first line, its "or:" lines and their continuations.
    if (line.rfind("Usage:", 0) != 0 && line.rfind(' ', 0) != 0) break;
    console::WriteMessage(err, console::MessageLevel::Note, line);
    start = end + 1;
  }
  console::WriteMessage(err, console::MessageLevel::Note, "qv5713-upgrade --help lists every option");
}

int RefuseArguments(const std::exception& e) {
  // The reason may quote what was typed: an argument can hold any byte.
  console::WriteMessage(std::cerr, console::MessageLevel::Error, e.what());
  PrintUsageNotes(std::cerr);
  // A script that asked for JSON gets its result object even so.
  if (QCoreApplication::arguments().contains(QStringLiteral("--json"))) {
    console::RunResult result;
    result.outcome = console::OutcomeName(console::ConsoleOutcome::BadArguments);
    result.exitCode = console::kExitUsage;
    console::WriteResult(std::cout, result);
  }
  return console::kExitUsage;
}

int RunHelp() {
  // The help names the folders of this copy, wherever it was unpacked.
  std::cout << console::ShownLines(UsageText());
  return console::kExitSuccess;
}

int RunVersion() {
  std::cout << "qv5713-upgrade " << QV_VERSION << '\n';
  return console::kExitSuccess;
}

int RunCheck(const console::LaunchOptions& options) {
  // A stop ends the check within a block's read, with its result object and exit code.
  const console::SignalBridge stopSignals;
  const bool quiet = options.verbosity == console::Verbosity::Quiet;
  if (options.json) {
    std::cout << console::JsonLine()
                     .Add("event", "images")
                     .Add("folder", image::NativePath(options.imageFolder))
                     .Add("searched", !options.imagesGiven)
                     .Text()
              << '\n';
  } else if (!quiet) {
    std::cout << console::ShownLines(ImageFolderLine(options.imageFolder, !options.imagesGiven));
  }
  const int exitCode = console::RunImageCheck(options.imageFolder, std::cout, std::cerr, options.json, quiet,
                                     &console::SignalBridge::StopSignal());
  // No folder holds the images: where they belong, and how to read them from elsewhere.
  if (const std::string hint = MissingImagesHint(options.imageFolder);
      !options.imagesGiven && !hint.empty()) {
    console::WriteMessage(std::cerr, console::MessageLevel::Note, hint);
  }
  return exitCode;
}

int RunListPorts(const console::LaunchOptions& options) {
  const std::unique_ptr<serial::ComPort> serialPort = serial::MakeSystemComPort();
  return console::RunPortListing(*serialPort, options.json, std::cout, std::cerr);
}

int RunHistory(const console::LaunchOptions& options) {
  qv::record::HistoryFilter filter;
  filter.sinceUtc = options.historySinceUtc;
  filter.port = options.historyPort;
  const console::HistoryFormat format =
      options.json                ? console::HistoryFormat::Json
      : options.csvByteOrderMark  ? console::HistoryFormat::CsvWithByteOrderMark
      : options.csv               ? console::HistoryFormat::Csv
                                  : console::HistoryFormat::Table;
  // Without --record: the default record and the user's own, where runs go that the
  // default one could not take.
  const std::vector<std::string> paths =
      options.recordFile.empty()
          ? std::vector<std::string>{qv::record::DefaultRecordPath(), qv::record::UserRecordPath()}
          : std::vector<std::string>{options.recordFile};
  const console::CsvOutput csvOutput = console::StdoutIsTerminal() ? console::CsvOutput::Terminal : console::CsvOutput::File;
  return console::PrintHistory(paths, filter, format, csvOutput, std::cout, std::cerr);
}

int RunUpgrade(const console::LaunchOptions& options) {
  // Once SIGINT or SIGTERM has arrived, not one more byte goes to the instrument.
  const console::PortFactory makePort = [] { return std::shared_ptr<serial::ComPort>(serial::MakeSystemComPort(&console::SignalBridge::StopFlag())); };
  return console::RunOnPorts(options, makePort, std::cout, std::cerr, console::StderrIsTerminal());
}

int RunConsole(int argc, char* argv[]) {
  // Qt's own poll loop instead of GLib's: the console front ends need nothing of GLib, and
  // during a transfer the loop wakes for every byte the instrument sends, where GLib's
  // extra bookkeeping costs about a fifth of the process's time. Set by the user, the
  // variable is left as it is.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  // A closed pipe or a dropped session must not end an upgrade half way.
  console::KeepRunningWithoutTerminal();
  QCoreApplication application(argc, argv);
  console::LaunchOptions options;
  try {
    options = ParseArguments(CommandLineArguments(argc, argv));
  } catch (const std::exception& e) {
    return RefuseArguments(e);
  }
  switch (options.mode) {
    case console::LaunchMode::Help: return RunHelp();
    case console::LaunchMode::Version: return RunVersion();
    case console::LaunchMode::Check: return RunCheck(options);
    case console::LaunchMode::ListPorts: return RunListPorts(options);
    case console::LaunchMode::History: return RunHistory(options);
    case console::LaunchMode::Window:
    case console::LaunchMode::Headless:
    case console::LaunchMode::Identify: break;
  }
  return RunUpgrade(options);
}

int RunWindowApplication(int argc, char* argv[]) {
  if (!HasDisplay()) {
    console::WriteMessage(std::cerr, console::MessageLevel::Error, "no display for the window; --headless runs without one");
    return console::kExitUsage;
  }
  QApplication application(argc, argv);
  window::QtMessageBoxes boxes;
  const std::optional<console::LaunchOptions> options = WindowOptions(CommandLineArguments(argc, argv), boxes);
  if (!options) return console::kExitUsage;
  try {
    return RunWindow(*options, boxes);
  } catch (const std::exception& e) {
    window::ShowException(boxes, e.what());
  } catch (...) {
    window::ShowException(boxes, "Unknown exception");
  }
  return 0;
}

}  // namespace
}  // namespace qv::app

int main(int argc, char* argv[]) {
  qv::console::InstallConsoleOutput();
  if (qv::app::WantsConsole(argc, argv)) return qv::app::RunConsole(argc, argv);
  return qv::app::RunWindowApplication(argc, argv);
}
