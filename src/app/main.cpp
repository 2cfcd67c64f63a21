// qv5713-upgrade: the software upgrade utility of the QV/5713. Without arguments it is the
// window; --headless and --check are front ends for automation over the same engine.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <memory>

#include "app/ExceptionDisplay.h"
#include "app/HeadlessRun.h"
#include "app/LaunchOptions.h"
#include "app/MainForm.h"
#include "app/QtComPort.h"
#include "app/QtMessageBoxes.h"
#include "app/TerminalCheck.h"

namespace {

int RunWindow(const qv::app::LaunchOptions& options, qv::app::QtMessageBoxes& boxes) {
  qv::app::QtComPort serialPort;
  qv::app::TMainForm mainForm(serialPort, boxes, options.imageFolder);
  boxes.SetOwner(&mainForm);
  mainForm.show();
  QApplication::exec();
  return 0;
}

int RunConsole(int argc, char* argv[]) {
  // Qt's own poll loop instead of GLib's: the console front ends need nothing of GLib, and
  // during a transfer the loop wakes for every byte the instrument sends, where GLib's
  // extra bookkeeping costs about a fifth of the process's time. Set by the user, the
  // variable is left as it is.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QCoreApplication application(argc, argv);
  qv::app::LaunchOptions options;
  try {
    options = qv::app::ParseArguments(QCoreApplication::arguments());
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n\n" << qv::app::kUsage;
    return qv::app::kExitUsage;
  }
  switch (options.mode) {
    case qv::app::LaunchMode::Help:
      std::cout << qv::app::kUsage << '\n' << qv::app::ImageSearchHelp();
      return 0;
    case qv::app::LaunchMode::Version:
      std::cout << "qv5713-upgrade " << QV_VERSION << '\n';
      return 0;
    case qv::app::LaunchMode::Check:
      std::cout << qv::app::ImageFolderLine(options.imageFolder, !options.imagesGiven);
      return qv::app::RunImageCheck(options.imageFolder, std::cout, std::cerr);
    default:
      break;
  }
  qv::app::HeadlessOptions headless;
  headless.port = options.port;
  headless.imageFolder = options.imageFolder;
  headless.traceFile = options.traceFile;
  qv::app::QtComPort serialPort;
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
