// qv5713-upgrade: the software upgrade utility of the QV/5713. Without arguments it is the
// window; --headless and --check are front ends for automation over the same engine.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "window/ExceptionDisplay.h"
#include "console/ConsoleRecording.h"
#include "console/HeadlessRun.h"
#include "console/HistoryListing.h"
#include "console/JsonLine.h"
#include "app/LaunchOptions.h"
#include "window/MainForm.h"
#include "console/PortListing.h"
#include "serial/QtComPort.h"
#include "window/QtMessageBoxes.h"
#include "console/SignalBridge.h"
#include "console/TerminalCheck.h"
#include "record/RecordLocation.h"
#include "record/RunRecorder.h"
#include "record/ServiceRecord.h"

namespace {

// The service record the options ask for: --record FILE, none with --no-record, else the
// machine's (or the one QV5713_RECORD names).
std::string RecordPath(const qv::app::LaunchOptions& options) {
  if (options.noRecord) return {};
  return options.recordFile.empty() ? qv::record::DefaultRecordPath() : options.recordFile;
}

// Whether RecordPath is the machine's own record, whose folder may be made.
bool RecordIsMachineDefault(const qv::app::LaunchOptions& options) {
  return !options.noRecord && options.recordFile.empty() &&
         !qEnvironmentVariableIsSet(qv::record::kRecordVariable);
}

int RunWindow(const qv::app::LaunchOptions& options, qv::app::QtMessageBoxes& boxes) {
  qv::app::QtComPort serialPort;
  qv::app::TMainForm mainForm(serialPort, boxes, options.imageFolder);
  boxes.SetOwner(&mainForm);
  // Every run of the window is kept in the service record; a record that cannot be kept is
  // said in a box as the window opens, and the window works on without it.
  qv::record::ServiceRecord serviceRecord;
  std::unique_ptr<qv::record::RunRecorder> recorder;
  std::string recordProblem;
  if (const std::string path = RecordPath(options); !path.empty()) {
    recordProblem = RecordIsMachineDefault(options) ? qv::record::PrepareRecordFolder(path) : "";
    if (recordProblem.empty()) {
      recordProblem = serviceRecord.Open(path, qv::record::ServiceRecord::Access::Write);
    }
    if (!recordProblem.empty()) {
      recordProblem = "The service record " + path + " " + recordProblem +
                      "; it is left as it is and runs are not recorded.";
    }
    recorder = std::make_unique<qv::record::RunRecorder>(
        serviceRecord, "window", [&serialPort] { return qv::app::LineFactsOf(serialPort); },
        [&options](qv::Area area) { return qv::app::RecordedImageOf(options.imageFolder, area); },
        // Said from the event loop, never inside one of the engine's handlers.
        [&mainForm, &boxes](const std::string& text) {
          QTimer::singleShot(0, &mainForm, [&boxes, text] { boxes.Warning(qv::app::kCaption, text); });
        });
    recorder->SetCompleteOnRunEnded(true);
    mainForm.SetRunObserver(recorder.get());
  }
  if (!recordProblem.empty()) {
    QTimer::singleShot(0, &mainForm,
                       [&boxes, recordProblem] { boxes.Warning(qv::app::kCaption, recordProblem); });
  }
  mainForm.show();
  QApplication::exec();
  mainForm.SetRunObserver(nullptr);
  return 0;
}

// The usage lines of --help, each as a note: standard error carries nothing else.
void PrintUsageNotes(std::ostream& err) {
  const std::string usage = qv::app::UsageText();
  std::size_t start = 0;
  while (start < usage.size()) {
    const std::size_t end = usage.find('\n', start);
    const std::string line = usage.substr(start, end - start);
    if (line.rfind("Usage:", 0) != 0 && line.rfind("  or:", 0) != 0) break;
    err << "note: " << line << '\n';
    start = end + 1;
  }
  err << "note: qv5713-upgrade --help lists every option\n";
}

int RunConsole(int argc, char* argv[]) {
  // Qt's own poll loop instead of GLib's: the console front ends need nothing of GLib, and
  // during a transfer the loop wakes for every byte the instrument sends, where GLib's
  // extra bookkeeping costs about a fifth of the process's time. Set by the user, the
  // variable is left as it is.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  // A closed pipe or a dropped session must not end an upgrade half way.
  qv::app::KeepRunningWithoutTerminal();
  QCoreApplication application(argc, argv);
  qv::app::LaunchOptions options;
  try {
    options = qv::app::ParseArguments(QCoreApplication::arguments());
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << '\n';
    PrintUsageNotes(std::cerr);
    // A script that asked for JSON gets its result object even so.
    if (QCoreApplication::arguments().contains(QStringLiteral("--json"))) {
      std::cout << qv::app::JsonLine()
                       .Add("event", "result")
                       .Add("outcome", "BadArguments")
                       .Add("exit_code", qv::app::kExitUsage)
                       .Text()
                << '\n';
    }
    return qv::app::kExitUsage;
  }
  switch (options.mode) {
    case qv::app::LaunchMode::Help:
      std::cout << qv::app::UsageText();
      return 0;
    case qv::app::LaunchMode::Version:
      std::cout << "qv5713-upgrade " << QV_VERSION << '\n';
      return 0;
    case qv::app::LaunchMode::Check: {
      const bool quiet = options.verbosity == qv::app::Verbosity::Quiet;
      if (options.json) {
        std::cout << qv::app::JsonLine()
                         .Add("event", "images")
                         .Add("folder", options.imageFolder)
                         .Add("searched", !options.imagesGiven)
                         .Text()
                  << '\n';
      } else if (!quiet) {
        std::cout << qv::app::ImageFolderLine(options.imageFolder, !options.imagesGiven);
      }
      return qv::app::RunImageCheck(options.imageFolder, std::cout, std::cerr, options.json, quiet);
    }
    case qv::app::LaunchMode::History: {
      qv::record::HistoryFilter filter;
      filter.sinceUtc = options.historySinceUtc;
      filter.port = options.historyPort;
      const qv::app::HistoryFormat format = options.json  ? qv::app::HistoryFormat::Json
                                            : options.csv ? qv::app::HistoryFormat::Csv
                                                          : qv::app::HistoryFormat::Table;
      const std::string path =
          options.recordFile.empty() ? qv::record::DefaultRecordPath() : options.recordFile;
      return qv::app::PrintHistory(path, filter, format, std::cout, std::cerr);
    }
    case qv::app::LaunchMode::ListPorts: {
      qv::app::QtComPort serialPort;
      const std::vector<qv::app::PortEntry> entries = qv::app::ListPorts(serialPort);
      const int exitCode = entries.empty() ? qv::app::kExitNoPort : 0;
      if (options.json) {
        qv::app::PrintPortListJson(entries, std::cout);
      } else {
        qv::app::PrintPortList(entries, std::cout);
      }
      if (entries.empty()) std::cerr << "error: No serial ports are available.\n";
      if (options.json) {
        std::cout << qv::app::JsonLine()
                         .Add("event", "result")
                         .Add("outcome", entries.empty() ? "NoPort" : "PortsListed")
                         .Add("exit_code", exitCode)
                         .Text()
                  << '\n';
      }
      return exitCode;
    }
    default:
      break;
  }
  qv::app::HeadlessOptions headless;
  if (options.port) {
    if (options.port->number != 0) headless.port = options.port->number;
    headless.device = options.port->device;
  }
  headless.imageFolder = options.imageFolder;
  headless.traceFile = options.traceFile;
  headless.identifyOnly = options.mode == qv::app::LaunchMode::Identify;
  headless.json = options.json;
  headless.verbosity = options.verbosity;
  headless.recordFile = RecordPath(options);
  headless.recordIsMachineDefault = RecordIsMachineDefault(options);
  headless.confirm = options.confirm;
  qv::app::QtComPort serialPort;
  // Once SIGINT or SIGTERM has arrived, not one more byte goes to the instrument.
  serialPort.SetStopFlag(&qv::app::SignalBridge::StopFlag());
  return qv::app::RunHeadless(headless, serialPort, std::cout, std::cerr,
                              qv::app::StderrIsTerminal());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qv::app::WantsConsole(argc, argv)) return RunConsole(argc, argv);

  QApplication application(argc, argv);
  qv::app::QtMessageBoxes boxes;
  try {
    const qv::app::LaunchOptions options = qv::app::ParseArguments(QApplication::arguments());
    return RunWindow(options, boxes);
  } catch (const std::exception& e) {
    qv::app::ShowException(boxes, e.what());
  } catch (...) {
    qv::app::ShowException(boxes, "Unknown exception");
  }
  return 0;
}
