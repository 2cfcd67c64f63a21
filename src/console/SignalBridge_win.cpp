// Ctrl+C and Ctrl+Break arrive on a thread of the console; they are posted to the UI
// thread as SIGINT and SIGTERM.
#include <QMetaObject>

#include <csignal>
#include <windows.h>

#include "console/SignalBridge.h"

namespace qv::app {

namespace {

SignalBridge* gBridge = nullptr;
std::atomic<bool> gStop{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (gBridge == nullptr) return FALSE;
  gStop.store(true);
  const int code = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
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

// Windows has neither SIGPIPE nor SIGHUP; a write to a closed pipe fails and is dropped.
void KeepRunningWithoutTerminal() {}

}  // namespace qv::app
