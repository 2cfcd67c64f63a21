// What the fault tests and the soak program need around the real binaries: a scratch
// folder, sample images, child processes with a hard deadline, the simulator on its
// pseudo-terminal, and a reading of the simulator's trace. Linux only, like the simulator.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::faults {

using Clock = std::chrono::steady_clock;

// Why no pseudo-terminal can be had here; empty when one can.
std::string PseudoTerminalProblem();

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes unless Keep() was called (a failed test leaves its evidence behind).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Small images, so that a whole upgrade takes well under a second on the pseudo-terminal:
// the application of 64 records of 32 bytes, the data of two sections of 16 records each.
std::string SmallApplicationImage(std::uint64_t seed = 11);
std::string SmallDataImage(std::uint64_t seed = 12);
// Writes "Application.hex" and "Programs.hex" into folder.
void WriteImages(const std::string& folder, const std::string& application,
                 const std::string& data);

// The complete lines of an image text (those that end in CR LF), each with its CR LF.
std::vector<std::string> ImageLines(const std::string& image);
// The S3 lines of an image, each with its CR LF, as the simulator writes what it received.
std::string S3Lines(const std::string& image);
// The image cut to its S0 line and its first `records` S3 lines, then its first S7 line
// when withEnd: a shorter image that is still valid when withEnd is set.
std::string FirstRecords(const std::string& image, std::size_t records, bool withEnd);

// Environment entries "QV5713_PORT_<n>=..." pointing port 1 at device and ports 2..8 at
// paths under nowhere that do not exist.
std::vector<std::string> PortEnvironment(const std::string& device, const std::string& nowhere);

// A child process whose stdout is read line by line and whose stderr is collected (or
// written to a file). It is killed when the object goes if it is still running.
class Child {
 public:
  struct Options {
    std::string program;
    std::vector<std::string> args;
    // Set on top of this process's environment.
    std::vector<std::string> environment;
    // Empty: stderr is collected; otherwise it goes to this file.
    std::string stderrFile;
  };

  explicit Child(Options options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Empty when the child runs; what went wrong otherwise.
  const std::string& StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }

  // Reads the child's output until it exits or the deadline passes: onLine gets each
  // complete stdout line (without its LF) as it arrives, onPoll runs at least every 10 ms.
  // The exit code, or nothing when the deadline passed (the child is then killed) or it
  // ended by a signal.
  std::optional<int> Wait(Clock::time_point deadline,
                          const std::function<void(const std::string&)>& onLine = {},
                          const std::function<void()>& onPoll = {});
  // Reads output until a stdout line satisfies want or the deadline passes; that line.
  std::optional<std::string> WaitForLine(Clock::time_point deadline,
                                         const std::function<bool(const std::string&)>& want);
  // Without waiting: the exit code once the child has ended.
  std::optional<int> Reap();
  void Signal(int signal);
  bool Running() const { return pid_ > 0; }
  // When the child was found to have ended.
  std::optional<Clock::time_point> EndedAt() const { return endedAt_; }
  // Whether it ended by a signal, and which.
  std::optional<int> TermSignal() const { return termSignal_; }

  const std::string& Stdout() const { return stdout_; }
  const std::string& Stderr() const { return stderr_; }

 private:
  void Pump(int timeoutMs, const std::function<void(const std::string&)>& onLine);
  void Ended(int status);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string startError_;
  std::string stdout_;
  std::size_t linesHanded_ = 0;
  std::string stderr_;
  std::optional<int> exitCode_;
  std::optional<int> termSignal_;
  std::optional<Clock::time_point> endedAt_;
};

// qv5713-sim on a pseudo-terminal linked at folder/port, its trace (--log) in
// folder/sim.log and what it received in folder/received.
class Simulator {
 public:
  Simulator(const std::string& simulator, const std::string& folder,
            const std::vector<std::string>& options);

  // Empty once the device is there; what went wrong otherwise.
  const std::string& StartError() const { return startError_; }
  const std::string& Link() const { return link_; }
  Child& Process() { return *child_; }

  // SIGTERM, then the exit code (nothing if it did not end within a few seconds).
  std::optional<int> Stop();
  std::string Trace() const;
  // The S3 lines the instrument received of an image ("application" or "data"); empty
  // when it wrote none.
  std::string Received(const std::string& area) const;
  void ForgetReceived() const;

 private:
  std::string folder_;
  std::string link_;
  std::string startError_;
  std::unique_ptr<Child> child_;
};

// What the simulator's trace says went wrong with the frames it received: frames it
// rejected (bad count or checksum, as a frame with bytes missing is) and frames cut short.
std::vector<std::string> FrameProblems(const std::string& trace);
// The frames of the trace, each as the upper-case hex of its first bytes as the trace
// quotes it ("frame N: 2500010000..."), in order.
std::vector<std::string> TracedFrameHeads(const std::string& trace);
// The heads TracedFrameHeads would show for the S3 records of the images, in order.
std::vector<std::string> ExpectedFrameHeads(const std::vector<std::string>& images);

}  // namespace qv::faults
