#include "console/ConsoleRun.h"

#include <QEventLoop>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ConsoleRecording.h"
#include "console/ConsoleTexts.h"
#include "console/ConsoleView.h"
#include "console/ExitCodes.h"
#include "console/HeadlessSession.h"
#include "console/JsonLine.h"
#include "console/HumanSink.h"
#include "console/JsonSink.h"
#include "console/PortName.h"
#include "console/PortRunSummary.h"
#include "console/SharedConsole.h"
#include "console/SharedImageChecks.h"
#include "console/SignalBridge.h"
#include "serial/PortMap.h"
#include "serial/PortProbe.h"
#include "serial/PortSurvey.h"

namespace qv::console {

namespace {

// One port's run and everything it writes through; the session goes first.
struct PortRun {
  // Nothing: the first of ports 1..8 that opens.
  std::optional<PortChoice> choice;
  std::string label;   // "port 3", or the device named outright
  std::string device;  // as the port map names it before the port opens
  LaunchOptions options;
  std::shared_ptr<serial::ComPort> port;
  // Several ports: the run's own view, whose sink tags its account with its port.
  std::unique_ptr<ConsoleView> view;
  std::unique_ptr<HeadlessSession> session;
  std::size_t row = 0;
  std::optional<int> exitCode;
  double seconds = 0;
};

std::string LabelOf(const PortChoice& choice) {
  return choice.number != 0 ? "port " + std::to_string(choice.number) : choice.device;
}

std::string PortJsonOf(const PortChoice& choice) {
  return choice.number != 0 ? std::to_string(choice.number) : JsonString(choice.device);
}

std::string DeviceOf(const PortChoice& choice) {
  return choice.number != 0 ? serial::PortDevice(choice.number).value_or(std::string()) : choice.device;
}

// The file a device path comes to, so that a link and its target are one device.
std::string SameFileKey(const std::string& device) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(device, error);
  return error ? device : canonical.string();
}

class ConsoleRun {
 public:
  ConsoleRun(const LaunchOptions& options, const PortFactory& makePort, std::ostream& out,
             std::ostream& err, bool terminal)
      : options_(options),
        makePort_(makePort),
        several_(options.ports.Several()),
        console_(out, err, several_ && terminal && !options.json && options.verbosity != Verbosity::Quiet),
        view_(MakeConsoleSink(console_, ConsoleStyle{!several_ && terminal, options.json, options.verbosity})),
        writer_(OpenConsoleRecord(options, view_)) {}

  int Exec() {
    // Signals are caught before the runs start: a start reads the images for the run's
    // header, and a stop meanwhile is acted on once the loop runs.
    SignalBridge bridge;
    QObject::connect(&bridge, &SignalBridge::Raised, &loop_, [this](int n) { OnSignal(n); });
    if (const std::optional<int> refused = ChoosePorts()) return *refused;
    // A stop that came while the ports were chosen ends the whole once it is delivered.
    if (!Stopped()) StartRuns();
    return loop_.exec();
  }

 private:
  // The ports to run on; an exit code when there are none to be had.
  std::optional<int> ChoosePorts() {
    if (!several_) {
      auto run = std::make_unique<PortRun>();
      if (!options_.ports.choices.empty()) run->choice = options_.ports.choices.front();
      runs_.push_back(std::move(run));
      return std::nullopt;
    }
    std::vector<PortChoice> choices = options_.ports.choices;
    if (options_.ports.all) {
      const std::shared_ptr<serial::ComPort> probe = makePort_();
      // A stop ends the probing: no port is opened after it.
      for (std::uint16_t n = serial::kFirstPort; n <= serial::kLastPort && !Stopped(); ++n) {
        if (serial::ProbePort(*probe, n).state == serial::PortState::Free) choices.push_back({n, {}});
      }
      if (choices.empty() && !Stopped()) {
        view_.Error(serial::kNoPortsMessage);
        view_.Note(kListPortsNote);
        return EndBeforeRuns(kExitNoPort, ConsoleOutcome::NoPort);
      }
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
      const std::string device = DeviceOf(choices[i]);
      for (std::size_t j = 0; j < i && !device.empty(); ++j) {
        if (SameFileKey(DeviceOf(choices[j])) == SameFileKey(device)) {
          view_.Error("--port: " + LabelOf(choices[j]) + " and " + LabelOf(choices[i]) +
                      " name the same device, " + device);
          return EndBeforeRuns(kExitUsage, ConsoleOutcome::BadArguments);
        }
      }
      auto run = std::make_unique<PortRun>();
      run->choice = choices[i];
      run->label = LabelOf(choices[i]);
      run->device = device;
      runs_.push_back(std::move(run));
    }
    return std::nullopt;
  }

  // A stop has arrived, though perhaps not yet been delivered (OnSignal).
  bool Stopped() const { return signal_ || SignalBridge::StopFlag().load(); }

  // Each run opens its port and reads its images unless a stop has arrived meanwhile.
  void StartRuns() {
    started_ = true;
    for (std::size_t i = 0; i < runs_.size(); ++i) StartRun(i);
  }

  // One port: the run's lines as they are, through the console's own view.
  ConsoleView& ViewOf(PortRun& run) { return run.view ? *run.view : view_; }

  void StartRun(std::size_t index) {
    PortRun& run = *runs_[index];
    run.options = options_;
    run.options.ports = PortSelection{};
    if (run.choice) run.options.ports.choices = {*run.choice};
    run.port = makePort_();
    if (several_) TagRun(run);
    run.session = std::make_unique<HeadlessSession>(run.options, *run.port, ViewOf(run), writer_.get(),
                                                    SignalBridge::StopFlag(), &checks_);
    run.session->SetSilenceMeansNoInstrument(options_.ports.all);
    ++running_;
    run.session->Start([this, index](int exitCode) { Ended(index, exitCode); });
  }

  // One of several ports: its account tagged with its port on the shared console, its row.
  void TagRun(PortRun& run) {
    const std::string prefix = "[" + run.label + "] ";
    run.row = console_.AddRow(run.label, run.device);
    if (options_.json) {
      run.view = std::make_unique<ConsoleView>(std::make_unique<JsonSink>(console_, PortJsonOf(*run.choice), prefix));
      return;
    }
    auto sink = std::make_unique<HumanSink>(console_, prefix, false, options_.verbosity);
    if (console_.Rows()) {
      sink->SetProgressRow([this, row = run.row](const ProgressRow& progress) { console_.SetRow(row, progress); });
    }
    run.view = std::make_unique<ConsoleView>(std::move(sink));
  }

  void Ended(std::size_t index, int exitCode) {
    PortRun& run = *runs_[index];
    run.exitCode = exitCode;
    run.seconds = ViewOf(run).Elapsed();
    if (several_) console_.EndRow(run.row, std::string(OutcomeWords(run.session->Outcome())));
    if (--running_ == 0) Finish();
  }

  void OnSignal(int signalNumber) {
    if (signal_) return;
    signal_ = signalNumber;
    if (!started_) {
      // No run has begun: no port is touched.
      view_.Error(StoppedBySignalText(signalNumber));
      loop_.exit(EndBeforeRuns(ExitCodeForSignal(signalNumber), ConsoleOutcome::Cancelled));
      return;
    }
    for (const std::unique_ptr<PortRun>& run : runs_) {
      if (run->session) run->session->Stop(signalNumber);
    }
  }

  // Before any run has begun: the result of the whole and, for several ports, an empty
  // summary.
  int EndBeforeRuns(int exitCode, ConsoleOutcome outcome) {
    if (options_.json) {
      view_.Result(outcome, exitCode, signal_);
      if (several_) WriteLine(SummaryJson({}, exitCode, signal_));
    }
    return exitCode;
  }

  PortRunSummary SummaryOf(const PortRun& run) const {
    PortRunSummary summary;
    if (run.choice) {
      summary.port = run.choice->number != 0 ? std::to_string(run.choice->number) : run.choice->device;
      summary.portJson = PortJsonOf(*run.choice);
    }
    summary.device = run.port->DeviceName().empty() ? run.device : run.port->DeviceName();
    if (const std::optional<qv::RunReport>& report = run.session->Report()) {
      summary.before = report->identity;
      if (report->done.application) summary.done.push_back(qv::Area::Application);
      if (report->done.data) summary.done.push_back(qv::Area::Data);
    }
    summary.outcome = run.session->Outcome();
    summary.exitCode = run.exitCode.value_or(kExitRunFailed);
    summary.silent = run.session->Silent();
    summary.seconds = run.seconds;
    return summary;
  }

  void Finish() {
    std::vector<PortRunSummary> summaries;
    for (const std::unique_ptr<PortRun>& run : runs_) summaries.push_back(SummaryOf(*run));
    const int exitCode = ConsoleExitCode(summaries, signal_);
    if (several_) {
      console_.EndRows();
      if (options_.json) {
        WriteLine(SummaryJson(summaries, exitCode, signal_));
      } else if (options_.verbosity != Verbosity::Quiet) {
        const std::string table = SummaryTable(summaries);
        for (std::size_t start = 0; start < table.size();) {
          const std::size_t end = table.find('\n', start);
          console_.Out({}, table.substr(start, end - start));
          start = end + 1;
        }
      }
    }
    loop_.exit(exitCode);
  }

  void WriteLine(const std::string& line) { console_.Out({}, line); }

  const LaunchOptions& options_;
  const PortFactory& makePort_;
  const bool several_;
  SharedConsole console_;
  // What concerns no single port: the choice of ports, a stop before the runs, the service
  // record; with one port, that run's lines too.
  ConsoleView view_;
  // One service record for every port's run.
  std::unique_ptr<record::RecordWriter> writer_;
  // Each image checked once for every run due it.
  SharedImageChecks checks_;
  QEventLoop loop_;
  // The runs have begun: from then on a stop goes to each of them.
  bool started_ = false;
  std::vector<std::unique_ptr<PortRun>> runs_;
  std::size_t running_ = 0;
  std::optional<int> signal_;
};

}  // namespace

int RunOnPorts(const LaunchOptions& options, const PortFactory& makePort, std::ostream& out,
               std::ostream& err, bool terminal) {
  ConsoleRun run(options, makePort, out, err, terminal);
  return run.Exec();
}

}  // namespace qv::console
