// Turns SIGINT and SIGTERM (on Windows: Ctrl+C and Ctrl+Break) into a Qt signal on the UI
// thread, so that the headless front end can stop a run from its own event loop.
#pragma once

#include <QObject>

#include <memory>

namespace qv::app {

class SignalBridge final : public QObject {
  Q_OBJECT

 public:
  explicit SignalBridge(QObject* parent = nullptr);
  ~SignalBridge() override;

  // The conventional exit status for a signal: 128 + its number (130, 143).
  static int ExitCodeFor(int signalNumber);

 signals:
  void Raised(int signalNumber);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::app
