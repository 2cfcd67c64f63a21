#include "console/HeadlessRun.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "console/ConsoleView.h"
#include "console/FileDigest.h"
#include "console/JsonLine.h"
#include "console/TraceFile.h"
#include "serial/PortDiscovery.h"
#include "serial/PortMap.h"
#include "serial/SerialPlatform.h"
#include "serial/QtImageCheckRunner.h"
#include "console/DeadlineReplyTimer.h"
#include "console/SignalBridge.h"
#include "image/ImageTransfer.h"
#include "upgrade/TracingLink.h"
#include "upgrade/UpgradeEngine.h"

namespace qv::app {

int ExitCodeFor(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Succeeded:
    case RunOutcome::Identified:
      return kExitSuccess;
    case RunOutcome::NothingToUpgrade:
      return kExitNothingToUpgrade;
    default:
      return kExitRunFailed;
  }
}

std::string PortName(std::uint16_t n) {
  const std::optional<std::string> device = PortDevice(n);
  const std::string number = "port " + std::to_string(n);
  return device && !device->empty() ? number + " (" + *device + ")" : number;
}

std::string PortName(const ComPort& port) {
  const std::string device = port.DeviceName();
  if (port.ComNumber() == 0) return device;
  const std::string number = "port " + std::to_string(port.ComNumber());
  return device.empty() ? number : number + " (" + device + ")";
}

namespace {

// The files a trace must never be written over.
std::vector<GuardedFile> GuardedFiles(const ComPort& port, const std::string& imageFolder) {
  std::vector<GuardedFile> guarded;
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    guarded.push_back({image::ImagePath(imageFolder, kind),
                       std::string("the image ") + image::ImageFileNameFor(kind)});
  }
  if (!port.DeviceName().empty()) guarded.push_back({port.DeviceName(), "the port's device"});
  return guarded;
}

// What the trace says first: which utility, when, on which port, with which images.
void WriteTraceHeader(std::ostream& trace, const ComPort& port, const std::string& imageFolder) {
  const QDateTime now = QDateTime::currentDateTime();
  trace << "# qv5713-upgrade " << QV_VERSION << " trace\n"
        << "# started " << now.toString(Qt::ISODate).toStdString() << "\n"
        << "# " << PortName(port) << "\n";
  for (const image::ImageKind kind : {image::ImageKind::Application, image::ImageKind::Data}) {
    const std::string path = image::ImagePath(imageFolder, kind);
    trace << "# " << image::ImageFileNameFor(kind) << ": " << path;
    if (const std::optional<FileDigest> digest = DigestFile(path)) {
      trace << ", " << digest->size << " bytes, SHA-256 " << digest->sha256 << "\n";
    } else {
      trace << ", cannot be read\n";
    }
  }
  trace.flush();
}

}  // namespace

namespace {

// Why port n was not taken, in a few words.
std::string Refusal(const SerialError& e) {
  switch (e.Kind()) {
    case SerialErrorKind::Missing: return "missing";
    case SerialErrorKind::Held: return "in use";
    case SerialErrorKind::NoPermission: return std::string("no permission (") + e.what() + ")";
    default: return e.what();
  }
}

// Opens the port the options name, or the first of ports 1..8 that opens. False (the
// errors said) when none does.
bool OpenPort(const HeadlessOptions& options, ComPort& port, ConsoleView& view) {
  if (options.port || !options.device.empty()) {
    if (!options.device.empty()) {
      port.SetComNumber(0);
      port.SetDevice(options.device);
    } else {
      port.SetComNumber(*options.port);
    }
    try {
      port.Open();
      return true;
    } catch (const SerialError& e) {
      view.Error(PortName(port) + ": " + e.what());
      if (e.Kind() == SerialErrorKind::NoPermission) view.Note(PermissionHint(port.DeviceName()));
      return false;
    }
  }
  if (OpenFirstListed(port, ProbePorts(port))) return true;
  view.Error("No serial ports are available.");
  // Each port once more, to say why it was not taken.
  std::string refusedDevice;
  for (std::uint16_t n = kFirstPort; n <= kLastPort; ++n) {
    try {
      port.SetComNumber(n);
      port.Open();
      port.Close();
      view.Note(PortName(n) + ": free now");
    } catch (const SerialError& e) {
      view.Note(PortName(n) + ": " + Refusal(e));
      if (e.Kind() == SerialErrorKind::NoPermission && refusedDevice.empty()) {
        refusedDevice = PortDevice(n).value_or(std::string());
      }
    }
  }
  if (!refusedDevice.empty()) view.Note(PermissionHint(refusedDevice));
  return false;
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, ComPort& port, std::ostream& out,
                std::ostream& err, bool drawProgress) {
  ConsoleView view(out, err, ConsoleStyle{drawProgress, options.json, options.verbosity});
  if (!OpenPort(options, port, view)) {
    view.Result("NoPort", kExitNoPort);
    return kExitNoPort;
  }

  std::unique_ptr<TraceFile> traceFile;
  std::unique_ptr<TracingLink> tracing;
  if (!options.traceFile.empty()) {
    std::string why;
    traceFile = TraceFile::Open(options.traceFile, GuardedFiles(port, options.imageFolder), why);
    if (!traceFile) {
      view.Error("the trace file " + options.traceFile + " " + why);
      port.Close();
      view.Result("BadArguments", kExitUsage);
      return kExitUsage;
    }
    WriteTraceHeader(traceFile->Stream(), port, options.imageFolder);
    tracing = std::make_unique<TracingLink>(port, traceFile->Stream());
  }
  SerialLink& link = tracing ? static_cast<SerialLink&>(*tracing) : port;
  // A trace that cannot be written any more (a full disk) is no reason to stop an upgrade:
  // it is said once and the trace closed; the bytes still go out.
  const auto checkTrace = [&] {
    if (!tracing) return;
    tracing->Flush();
    if (!tracing->Failed() || !traceFile) return;
    const std::string why = traceFile->WriteError().empty() ? "write failed" : traceFile->WriteError();
    view.ShowWarning("the trace file " + traceFile->Path() + " cannot be written (" + why +
                     "); it is closed and the upgrade goes on");
    traceFile.reset();
  };

  std::function<void()> tick;
  DeadlineReplyTimer replyTimer([&] {
    if (tick) tick();
  });
  QtImageCheckRunner checker;
  UpgradeEngine engine(link, replyTimer, view, checker, options.imageFolder);
  engine.SetIdentifyOnly(options.identifyOnly);
  QEventLoop loop;
  bool started = false;
  std::string resultOutcome;
  std::optional<int> stopSignal;

  const std::atomic<bool>& stopped = SignalBridge::StopFlag();
  // After every handler: a run that has an outcome is over.
  const auto handle = [&](auto&& handler) {
    // A stop that has arrived wins over whatever reached the queue before it.
    if (stopped.load()) return;
    try {
      handler();
    } catch (const SerialError& e) {
      // A serial layer that fails mid-run (a vanished device) leaves nothing to talk to:
      // the run is over.
      view.Error(PortName(port) + ": " + e.what());
      engine.EndOnSerialError();
      checkTrace();
      loop.exit(ExitCodeFor(RunOutcome::SerialError));
      return;
    } catch (const std::exception& e) {
      // Nothing but the serial layer throws in the engine's handlers; anything else is a
      // fault of this program, and no run outcome.
      view.Error(e.what());
      engine.ConnectResetClick();
      checkTrace();
      resultOutcome = "Failed";
      loop.exit(kExitRunFailed);
      return;
    }
    checkTrace();
    if (const auto outcome = engine.LastOutcome(); started && outcome) {
      view.EndProgress();
      loop.exit(ExitCodeFor(*outcome));
    }
  };

  port.SetTriggerAvail([&](std::uint16_t count) { handle([&] { engine.SerialPortTriggerAvail(count); }); });
  tick = [&] { handle([&] { engine.CommTimerTimer(); }); };
  checker.SetHandlers(
      [&](std::vector<ImageCheckRunner::Checked> checked) {
        handle([&] { engine.ImageCheckDone(std::move(checked)); });
      },
      [&](int percent) { handle([&] { engine.ImageCheckProgress(percent); }); });

  SignalBridge bridge;
  QObject::connect(&bridge, &SignalBridge::Raised, &loop, [&](int signalNumber) {
    // As Cancel: nothing more is sent, the image file is closed; then the port.
    try {
      if (engine.IsRunning()) engine.ProgramButtonClick();
    } catch (const std::exception&) {
      engine.ConnectResetClick();
    }
    checkTrace();
    view.Error("stopped by signal " + std::to_string(signalNumber));
    stopSignal = signalNumber;
    resultOutcome = "Cancelled";
    loop.exit(SignalBridge::ExitCodeFor(signalNumber));
  });

  engine.ConnectResetClick();
  QTimer::singleShot(0, &loop, [&] {
    handle([&] {
      started = true;
      engine.ProgramButtonClick();
    });
  });
  const int exitCode = loop.exec();
  if (exitCode != kExitSuccess && engine.InstrumentInLoader()) {
    view.Note("the instrument on " + PortName(port) +
              " is waiting in its loader; running the upgrade again finishes it");
  }
  port.SetTriggerAvail(nullptr);
  port.Close();
  // The figures count what the port took, not what the engine queued.
  view.Withheld(port.Unaccepted());
  if (resultOutcome.empty()) {
    resultOutcome = engine.LastOutcome() ? std::string(RunOutcomeName(*engine.LastOutcome())) : "Failed";
  }
  view.Result(resultOutcome, exitCode, stopSignal);
  return exitCode;
}

std::string ImageFaultNote(const std::string& path, const image::ImageCheckResult& result) {
  const std::string reason = image::ImageFaultText(result.fault);
  if (result.fault == image::ImageFault::NoS7) {
    return path + ": the file ends after line " + std::to_string(result.faultLine) +
           " without its S7 record";
  }
  if (result.faultLine == 0) return path + ": " + reason;
  return path + ", line " + std::to_string(result.faultLine) + ": " + reason;
}

namespace {

int ReportImage(const std::string& folder, image::ImageKind kind, std::ostream& out,
                std::ostream& err, bool json, bool quiet) {
  const image::ImageCheckResult result = image::CheckImageFile(folder, kind);
  const std::string path = image::ImagePath(folder, kind);
  if (!result.ok) {
    const std::string message = ConsoleText(result.message);
    const std::string note = ImageFaultNote(path, result);
    err << "warning: " << message << '\n';
    err << "note: " << note << '\n';
    if (json) {
      JsonLine line;
      line.Add("event", "image").Add("file", path).Add("ok", false).Add("message", message);
      line.Add("reason", image::ImageFaultText(result.fault));
      line.Add("line", static_cast<std::uint64_t>(result.faultLine));
      out << line.Text() << '\n';
    }
    return kExitRunFailed;
  }
  const std::optional<FileDigest> digest = DigestFile(path);
  if (json) {
    JsonLine line;
    line.Add("event", "image").Add("file", path).Add("ok", true).Add("size", result.size);
    line.Add("records", result.records);
    if (result.records > 0) {
      line.Add("low_address", static_cast<std::uint64_t>(result.lowAddress));
      line.Add("high_address", static_cast<std::uint64_t>(result.highAddress));
    }
    if (digest) line.Add("sha256", digest->sha256);
    out << line.Text() << '\n';
    return kExitSuccess;
  }
  if (quiet) return kExitSuccess;
  char range[64] = "no data records";
  if (result.records > 0) {
    std::snprintf(range, sizeof range, "addresses 0x%08" PRIX32 "-0x%08" PRIX32, result.lowAddress,
                  result.highAddress);
  }
  out << path << ": " << result.size << " bytes, " << result.records << " records, " << range;
  if (digest) out << ", SHA-256 " << digest->sha256;
  out << '\n';
  return kExitSuccess;
}

}  // namespace

int RunImageCheck(const std::string& imageFolder, std::ostream& out, std::ostream& err, bool json,
                  bool quiet) {
  const auto started = std::chrono::steady_clock::now();
  const int application =
      ReportImage(imageFolder, image::ImageKind::Application, out, err, json, quiet);
  const int data = ReportImage(imageFolder, image::ImageKind::Data, out, err, json, quiet);
  const bool ok = application == kExitSuccess && data == kExitSuccess;
  const int exitCode = ok ? kExitSuccess : kExitRunFailed;
  if (json) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out << JsonLine()
               .Add("event", "result")
               .Add("outcome", ok ? "ImagesGood" : "ImageError")
               .Add("exit_code", exitCode)
               .Add("bytes_sent", std::int64_t{0})
               .Add("duration_s", seconds)
               .Text()
        << '\n';
  }
  out.flush();
  return exitCode;
}

}  // namespace qv::app
