#include "console/HeadlessRun.h"

#include <QEventLoop>

#include "console/ConsoleRecording.h"
#include "console/ConsoleView.h"
#include "console/HeadlessSession.h"
#include "console/SignalBridge.h"

namespace qv::app {

int RunHeadless(const LaunchOptions& options, ComPort& port, std::ostream& out,
                std::ostream& err, bool drawProgress) {
  ConsoleView view(out, err, ConsoleStyle{drawProgress, options.json, options.verbosity});
  QEventLoop loop;
  const std::unique_ptr<record::RecordWriter> writer = OpenConsoleRecord(options, view);
  HeadlessSession session(options, port, view, writer.get(), SignalBridge::StopFlag());
  // Signals are caught before the session starts: its start reads the images for the run's
  // header, and a stop meanwhile is acted on once the loop runs.
  SignalBridge bridge;
  QObject::connect(&bridge, &SignalBridge::Raised, &loop,
                   [&session](int signalNumber) { session.Stop(signalNumber); });
  session.Start([&loop](int exitCode) { loop.exit(exitCode); });
  return loop.exec();
}

}  // namespace qv::app
