// Child processes for the end-to-end tests: the real utility, simulator and image generator,
// run with their stdout and stderr captured and with a hard deadline on everything the
// test waits for, so that no misbehaving program can hang the suite. Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qv::e2e {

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
bool WaitFor(const std::vector<Capture*>& captures, const std::function<bool()>& done,
             Clock::time_point deadline);

struct ExitStatus {
  int code = -1;    // the exit code, when the process exited
  int signal = 0;   // the signal that killed it, otherwise
  bool operator==(const ExitStatus&) const = default;
};
inline ExitStatus Exited(int code) { return ExitStatus{code, 0}; }
void PrintTo(const ExitStatus& status, std::ostream* out);

class ChildProcess {
 public:
  // Starts program with the arguments (without the program name) and the test's own
  // environment changed by environment (a value replaces or adds a variable). stdin is
  // /dev/null; stdout and stderr are captured. The child dies with the test process.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Empty when the child started; else why not.
  const std::string& StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }
  Capture& Out() { return out_; }
  Capture& Err() { return err_; }

  void Signal(int signal) const;
  // Reads both pipes to their end and reaps the child; nullopt when the deadline passes
  // first, in which case the child is killed. alsoRead are read meanwhile, so that another
  // program that writes to the test does not stall on a full pipe.
  std::optional<ExitStatus> Wait(Clock::time_point deadline,
                                 const std::vector<Capture*>& alsoRead = {});
  std::optional<ExitStatus> Status() const { return status_; }

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  std::string startError_;
  Capture out_;
  Capture err_;
  std::optional<ExitStatus> status_;
};

}  // namespace qv::e2e
