// Child processes for tests: the real utility, simulator and image generator, run with
// their stdout and stderr captured and with a hard deadline on everything the test waits
// for, so that no misbehaving program can hang the suite. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qv::test {

using Clock = std::chrono::steady_clock;

// A descriptor the test reads from: a pipe of a child, or the master of a pseudo-terminal.
// Everything read is kept in Text(), with the time the first byte of each read came.
class Capture {
 public:
  Capture() = default;
  // Takes ownership of fd and makes it non-blocking.
  explicit Capture(int fd);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  Capture(Capture&& other) noexcept;
  Capture& operator=(Capture&& other) noexcept;

  int Fd() const { return fd_; }
  bool AtEnd() const { return fd_ < 0; }
  const std::string& Text() const { return text_; }
  // When Text() first reached at least n bytes; nullopt if it has not yet.
  std::optional<Clock::time_point> TimeOfByte(std::size_t n) const;

  // Reads whatever is there without waiting. A pipe at its end is closed; a pseudo-terminal
  // master whose slave is shut stays open, since the slave may be opened again.
  // True when something was read.
  bool ReadAvailable();

 private:
  void CloseFd();

  int fd_ = -1;
  std::string text_;
  std::vector<std::pair<std::size_t, Clock::time_point>> arrivals_;
};

// Reads the captures until done() holds or the deadline passes; false on the deadline.
// done() is asked again at least every 5 ms.
bool WaitFor(const std::vector<Capture*>& captures, const std::function<bool()>& done,
             Clock::time_point deadline);

struct ExitStatus {
  int code = -1;    // the exit code, when the process exited
  int signal = 0;   // the signal that killed it, otherwise
  bool operator==(const ExitStatus&) const = default;
};
inline ExitStatus Exited(int code) { return ExitStatus{code, 0}; }
void PrintTo(const ExitStatus& status, std::ostream* out);
// The exit code of a process that exited; nothing when it was killed or has not ended.
std::optional<int> CodeOf(const std::optional<ExitStatus>& status);

class ChildProcess {
 public:
  struct Options {
    std::string program;
    // Without the program name.
    std::vector<std::string> arguments;
    // Set on top of the test's own environment: a value replaces or adds a variable.
    std::map<std::string, std::string> environment;
    // Empty: stdout is captured; otherwise it goes to this file (a pseudo-terminal's slave
    // makes it a terminal, read on the master).
    std::string stdoutFile;
    // Empty: stderr is captured; otherwise it goes to this file.
    std::string stderrFile;
  };

  // Starts the program. stdin is /dev/null; stdout (and stderr) are captured. The child
  // dies with the test process.
  explicit ChildProcess(const Options& options);
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Empty when the child started; else why not.
  const std::string& StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !status_; }
  Capture& Out() { return out_; }
  Capture& Err() { return err_; }
  const std::string& Stdout() const { return out_.Text(); }
  const std::string& Stderr() const { return err_.Text(); }

  void Signal(int signal) const;
  // Reads both pipes to their end and reaps the child; nullopt when the deadline passes
  // first, in which case the child is killed. alsoRead are read meanwhile, so that another
  // program that writes to the test does not stall on a full pipe.
  std::optional<ExitStatus> Wait(Clock::time_point deadline,
                                 const std::vector<Capture*>& alsoRead = {});
  // The same, handing each complete stdout line (without its '\n') to onLine as it comes
  // and calling onPoll at least every 5 ms.
  std::optional<ExitStatus> Wait(Clock::time_point deadline,
                                 const std::function<void(const std::string&)>& onLine,
                                 const std::function<void()>& onPoll = {});
  // Reads until a stdout line satisfies want or the deadline passes; that line.
  std::optional<std::string> WaitForLine(Clock::time_point deadline,
                                         const std::function<bool(const std::string&)>& want);
  // Without waiting: the status once the child has ended.
  std::optional<ExitStatus> Reap();
  std::optional<ExitStatus> Status() const { return status_; }
  // When the child was found to have ended.
  std::optional<Clock::time_point> EndedAt() const { return endedAt_; }

 private:
  bool Reap(bool block);
  void HandLines(const std::function<void(const std::string&)>& onLine);

  pid_t pid_ = -1;
  std::string startError_;
  Capture out_;
  Capture err_;
  std::size_t linesHanded_ = 0;
  std::optional<ExitStatus> status_;
  std::optional<Clock::time_point> endedAt_;
};

}  // namespace qv::test
