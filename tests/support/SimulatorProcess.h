// qv5713-sim for tests and benchmarks: the simulator on a pseudo-terminal of its own behind
// a link, its trace in a file that can be read at any time (so no pipe of it ever fills
// while a test waits on something else), and what it received. Linux only, like the
// simulator.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace qv::test {

class SimulatorProcess {
 public:
  // Off: the simulator traces nothing (no --log), for runs whose exchange nobody reads.
  enum class Trace { On, Off };

  // Starts program with options behind the link folder/port1; it writes what it received
  // to folder/received and its trace to folder/simulator.log.
  SimulatorProcess(const std::string& program, const std::string& folder,
                   const std::vector<std::string>& options, Trace trace = Trace::On);
  // Stops the simulator if it still runs.
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Empty when the simulator runs and its link is in place; else what went wrong.
  const std::string& Error() const { return error_; }
  const std::string& Link() const { return link_; }
  const std::string& ReceivedFolder() const { return received_; }
  ChildProcess& Process() { return process_; }

  // SIGTERM, then the status (nothing when it did not end within a few seconds). Once it
  // has ended, its status again.
  std::optional<ExitStatus> Stop();

  // The trace so far.
  std::string Log() const;
  // The S3 lines the instrument received of an image ("application" or "data"), as it
  // writes them once that image is complete; empty when it wrote none.
  std::string Received(const std::string& area) const;
  // In the trace: the host commands the instrument took ("AE", "$LDR" ...), in order.
  std::vector<std::string> CommandsReceived() const;
  // In the trace: record frames received, end bytes not counted.
  int FramesReceived() const;

 private:
  std::string link_;
  std::string received_;
  std::string logFile_;
  ChildProcess process_;
  std::string error_;
};

}  // namespace qv::test
