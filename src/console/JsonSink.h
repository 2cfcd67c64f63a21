// The console run's account as JSON Lines on stdout (--json): one object per event, each
// beginning with its event and, for one of several runs, the run's port. Messages go to
// stderr as well, tagged as a person reads them, and as message events.
#pragma once

#include <string>

#include "console/ConsoleSink.h"
#include "console/JsonLine.h"
#include "console/SharedConsole.h"

namespace qv::console {

class JsonSink final : public ConsoleSink {
 public:
  // portJson: one of several runs' port as JSON (3, or "/dev/ttyUSB0"), empty for a run on
  // its own; prefix: its tag on stderr ("[port 3] ").
  JsonSink(SharedConsole& console, std::string portJson, std::string prefix);

  void RunStarted(const RunHeader& header) override;
  void Step(const StepFacts& step) override;
  void Progress(const ProgressFacts& progress) override;
  void EndProgress() override {}
  void Identified(const qv::InstrumentIdentity& identity) override;
  void Message(MessageLevel level, const std::string& text, MessageLevel followLevel) override;
  void StatusLine(const std::string& text, double runSeconds) override;
  void Succeeded(const SentTotals&, double) override {}
  void Confirmation(const ConfirmationFacts& confirmation) override;
  void Result(const RunResult& result) override;

 private:
  // An object that begins with its event and, for one of several runs, the port.
  JsonLine Event(const char* name) const;
  void Write(const JsonLine& line);

  SharedConsole& console_;
  std::string portJson_;
  std::string prefix_;
};

}  // namespace qv::console
