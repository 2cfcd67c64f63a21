/*
 * Starts the simulator with --link, --out and, when traced, --log, its stderr going to
 * simulator.log, then waits up to five seconds for a stdout line starting "device " and for the
 * link to exist. Stop sends SIGTERM once and waits up to five seconds more; the trace readings and
 * received images reread their files on every call.
 */
#include "SimulatorProcess.h"

#include <signal.h>

#include <chrono>
#include <filesystem>

#include "Files.h"
#include "SimulatorTrace.h"

namespace qv::test {

namespace {

constexpr std::chrono::seconds kSimulatorStart{5};
constexpr std::chrono::seconds kSimulatorStop{5};

ChildProcess::Options SimulatorOptions(const std::string& program, const std::string& link,
                                       const std::string& received, const std::string& logFile,
                                       const std::vector<std::string>& options,
                                       SimulatorProcess::Trace trace) {
  ChildProcess::Options spawn;
  spawn.program = program;
  // The folder's arguments come first, so the caller's options follow them.
  spawn.arguments = {"--link", link, "--out", received};
  if (trace == SimulatorProcess::Trace::On) spawn.arguments.push_back("--log");
  spawn.arguments.insert(spawn.arguments.end(), options.begin(), options.end());
  spawn.stderrFile = logFile;
  return spawn;
}

}  // namespace

SimulatorProcess::SimulatorProcess(const std::string& program, const std::string& folder,
                                   const std::vector<std::string>& options, Trace trace)
    : link_(folder + "/port1"),
      received_(folder + "/received"),
      logFile_(folder + "/simulator.log"),
      process_(SimulatorOptions(program, link_, received_, logFile_, options, trace)) {
  if (!process_.StartError().empty()) {
    error_ = process_.StartError();
    return;
  }
  // The link is in place before the simulator names its device.
  const auto device = process_.WaitForLine(Clock::now() + kSimulatorStart, [](const std::string& line) {
    return line.starts_with("device ");
  });
  // No device line in time, or no link, makes the start an error that quotes stdout and the trace
  // so far.
  if (!device || !std::filesystem::exists(link_)) {
    error_ = "the simulator did not come up: " + process_.Stdout() + Log();
  }
}

SimulatorProcess::~SimulatorProcess() { Stop(); }

std::optional<ExitStatus> SimulatorProcess::Stop() {
  // A process that has ended or never started is not signalled again; its recorded status, or
  // nothing, is returned.
  if (process_.Status() || !process_.StartError().empty()) return process_.Status();
  process_.Signal(SIGTERM);
  return process_.Wait(Clock::now() + kSimulatorStop);
}

std::string SimulatorProcess::Log() const { return ReadFile(logFile_); }

std::string SimulatorProcess::Received(const std::string& area) const {
  return ReadFile(received_ + "/" + area + ".s3");
}

std::vector<std::string> SimulatorProcess::CommandsReceived() const {
  return TracedCommands(Log());
}

int SimulatorProcess::FramesReceived() const { return TracedFrameCount(Log()); }

}  // namespace qv::test
