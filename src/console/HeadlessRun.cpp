#include "console/HeadlessRun.h"

#include <QEventLoop>

#include "console/ConsoleView.h"
#include "console/HeadlessSession.h"
#include "console/SignalBridge.h"

namespace qv::app {

int RunHeadless(const LaunchOptions& options, ComPort& port, std::ostream& out,
                std::ostream& err, bool drawProgress) {
  ConsoleView view(out, err, ConsoleStyle{drawProgress, options.json, options.verbosity});
  QEventLoop loop;
  HeadlessSession session(options, port, view, SignalBridge::StopFlag());
  session.Start([&loop](int exitCode) { loop.exit(exitCode); });
  SignalBridge bridge;
  QObject::connect(&bridge, &SignalBridge::Raised, &loop,
                   [&session](int signalNumber) { session.Stop(signalNumber); });
  return loop.exec();
}

}  // namespace qv::app
