/*
 * Runs one upgrade without a window and returns a process exit code: it opens the named or first
 * probed port, optionally wraps it in a tracing link, and drives UpgradeEngine from a local
 * QEventLoop. Serial data, reply-timer ticks and the queued start all pass through one handler
 * wrapper that ends the loop once there is an outcome, while a signal cancels the run and ends it
 * with the signal's code. RunImageCheck instead reports both image files without touching a port.
 */
#include "app/HeadlessRun.h"

#include <QEventLoop>
#include <QTimer>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "app/ConsoleView.h"
#include "app/PortDiscovery.h"
#include "app/DeadlineReplyTimer.h"
#include "app/SignalBridge.h"
#include "image/ImageTransfer.h"
#include "upgrade/TracingLink.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::app {

// Every outcome but Succeeded, serial errors included, maps to kExitRunFailed.
int ExitCodeFor(RunOutcome outcome) {
  return outcome == RunOutcome::Succeeded ? kExitSuccess : kExitRunFailed;
}

int RunHeadless(const HeadlessOptions& options, ComPort& port, std::ostream& out,
                std::ostream& err, bool drawProgress) {
  if (options.port) {
    try {
      port.SetComNumber(*options.port);
      port.Open();
    } catch (const std::exception& e) {
      err << "error: port " << *options.port << ": " << e.what() << '\n';
      return kExitNoPort;
    }
  } else if (!OpenFirstListed(port, ProbePorts(port))) {
    err << "error: No serial ports are available.\n";
    return kExitNoPort;
  }

  std::ofstream traceFile;
  std::unique_ptr<TracingLink> tracing;
  if (!options.traceFile.empty()) {
    traceFile.open(options.traceFile, std::ios::out | std::ios::trunc);
    // The port is already open at this point, so it is closed before returning.
    if (!traceFile) {
      err << "error: cannot write the trace file " << options.traceFile << '\n';
      port.Close();
      return kExitUsage;
    }
    tracing = std::make_unique<TracingLink>(port, traceFile);
  }
  SerialLink& link = tracing ? static_cast<SerialLink&>(*tracing) : port;

  // tick is declared before the timer because the engine its handler calls is built after the
  // timer; it is filled in below.
  std::function<void()> tick;
  DeadlineReplyTimer replyTimer([&] {
    if (tick) tick();
  });
  ConsoleView view(out, err, drawProgress);
  UpgradeEngine engine(link, replyTimer, view, options.imageFolder);
  QEventLoop loop;
  bool started = false;

  // After every handler: a run that has an outcome is over.
  const auto handle = [&](auto&& handler) {
    try {
      handler();
    } catch (const SerialError& e) {
      // A serial layer that fails mid-run (a vanished device) leaves nothing to talk to:
      // the run is over.
      view.EndProgress();
      err << "error: " << e.what() << '\n';
      engine.EndOnSerialError();
      if (tracing) tracing->Flush();
      loop.exit(ExitCodeFor(RunOutcome::SerialError));
      return;
    } catch (const std::exception& e) {
      // Nothing but the serial layer throws in the engine's handlers; anything else is a
      // fault of this program, and no run outcome.
      view.EndProgress();
      err << "error: " << e.what() << '\n';
      engine.ConnectResetClick();
      if (tracing) tracing->Flush();
      loop.exit(kExitRunFailed);
      return;
    }
    if (tracing) tracing->Flush();
    // started keeps an outcome seen by a handler that runs before the queued start from ending the
    // loop.
    if (const auto outcome = engine.LastOutcome(); started && outcome) {
      view.EndProgress();
      loop.exit(ExitCodeFor(*outcome));
    }
  };

  port.SetTriggerAvail([&](std::uint16_t count) { handle([&] { engine.SerialPortTriggerAvail(count); }); });
  tick = [&] { handle([&] { engine.CommTimerTimer(); }); };

  SignalBridge bridge;
  QObject::connect(&bridge, &SignalBridge::Raised, &loop, [&](int signalNumber) {
    // As Cancel: nothing more is sent, the image file is closed; then the port.
    try {
      if (engine.IsRunning()) engine.ProgramButtonClick();
    } catch (const std::exception&) {
      engine.ConnectResetClick();
    }
    view.EndProgress();
    err << "error: stopped by signal " << signalNumber << '\n';
    loop.exit(SignalBridge::ExitCodeFor(signalNumber));
  });

  engine.ConnectResetClick();
  // The start is queued so it runs inside loop.exec(); a loop.exit() from its handler takes effect
  // only once the loop is running.
  QTimer::singleShot(0, &loop, [&] {
    handle([&] {
      started = true;
      engine.ProgramButtonClick();
    });
  });
  const int exitCode = loop.exec();
  // The callback captures this function's locals, so it is removed before they go out of scope.
  port.SetTriggerAvail(nullptr);
  port.Close();
  return exitCode;
}

namespace {

int ReportImage(const std::string& folder, image::ImageKind kind, std::ostream& out,
                std::ostream& err) {
  const image::ImageCheckResult result = image::CheckImageFile(folder, kind);
  const std::string path = image::ImagePath(folder, kind);
  if (!result.ok) {
    err << "warning: " << ConsoleText(result.message) << '\n';
    return kExitRunFailed;
  }
  // The widest formatted range is 31 characters, well within the 64-byte buffer.
  char range[64] = "no data records";
  if (result.records > 0) {
    std::snprintf(range, sizeof range, "addresses 0x%08" PRIX32 "-0x%08" PRIX32, result.lowAddress,
                  result.highAddress);
  }
  out << path << ": " << result.size << " bytes, " << result.records << " records, " << range
      << '\n';
  return kExitSuccess;
}

}  // namespace

int RunImageCheck(const std::string& imageFolder, std::ostream& out, std::ostream& err) {
  // Both files are checked before the results are combined, so each gets its line even when the
  // first fails.
  const int application = ReportImage(imageFolder, image::ImageKind::Application, out, err);
  const int data = ReportImage(imageFolder, image::ImageKind::Data, out, err);
  return (application == kExitSuccess && data == kExitSuccess) ? kExitSuccess : kExitRunFailed;
}

}  // namespace qv::app
