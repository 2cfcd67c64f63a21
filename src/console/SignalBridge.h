// Turns SIGINT and SIGTERM (on Windows: Ctrl+C and Ctrl+Break) into a Qt signal on the UI
// thread, so that the headless front end can stop a run from its own event loop.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>

namespace qv::console {

class SignalBridge final : public QObject {
  Q_OBJECT

 public:
  explicit SignalBridge(QObject* parent = nullptr);
  ~SignalBridge() override;

  // Set at the moment a stop arrives, by the signal handler itself (or the console's
  // handler thread), long before Raised is delivered: whatever waits in the event queue
  // ahead of Raised can check it and send nothing. Never cleared.
  static const std::atomic<bool>& StopFlag();
  // The number of the first stop signal (SIGINT, SIGTERM), set with StopFlag; 0 before one
  // has come. For a front end without an event loop (--check), which looks at it as it goes.
  static const std::atomic<int>& StopSignal();

 signals:
  void Raised(int signalNumber);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A console front end is not ended by a closed output (SIGPIPE: the write fails instead and
// its text is dropped) nor by a hangup of its terminal (SIGHUP: a dropped session is no
// decision to stop an upgrade). Nothing to do where there are no such signals.
void KeepRunningWithoutTerminal();

}  // namespace qv::console
