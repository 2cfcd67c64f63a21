// Ctrl+C and Ctrl+Break arrive on a thread of the console; they are posted to the UI
// thread as SIGINT and SIGTERM.
#include <QMetaObject>

#include <csignal>
#include <windows.h>

#include "console/SignalBridge.h"
#include "serial/StopGate.h"

namespace qv::console {

namespace {

SignalBridge* gBridge = nullptr;
std::atomic<bool> gStop{false};
std::atomic<int> gStopSignal{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (gBridge == nullptr) return FALSE;
  const int code = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  gStopSignal.compare_exchange_strong(none, code);
  // No frame leaves behind the stop: the port's writes look at the flag under its gate.
  serial::RaiseStop(gStop);
  QMetaObject::invokeMethod(gBridge, [code] { emit gBridge->Raised(code); }, Qt::QueuedConnection);
  return TRUE;
}

}  // namespace

struct SignalBridge::Impl {};

SignalBridge::SignalBridge(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
  gBridge = this;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

SignalBridge::~SignalBridge() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  gBridge = nullptr;
}

const std::atomic<bool>& SignalBridge::StopFlag() { return gStop; }

const std::atomic<int>& SignalBridge::StopSignal() { return gStopSignal; }

// Windows has neither SIGPIPE nor SIGHUP; a write to a closed pipe fails and is dropped.
void KeepRunningWithoutTerminal() {}

}  // namespace qv::console
