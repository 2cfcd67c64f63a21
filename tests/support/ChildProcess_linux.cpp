/*
 * Starts a program as a child process on Linux and collects its standard output and error through
 * non-blocking pipes, or sends them to files. Capture owns a read end, appends whatever arrives
 * and notes when each read came. WaitFor drains a set of captures in a loop, polling in short
 * slices, until a condition holds or a deadline passes. ChildProcess builds argv and the
 * environment before fork, wires the child's descriptors, and later reaps the child with waitpid
 * into an ExitStatus. Its Wait and WaitForLine calls drive WaitFor with conditions that reap the
 * child and, for lines, hand complete stdout lines to a callback as they arrive.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "ChildProcess.h"

extern char** environ;

namespace qv::test {

namespace {

using namespace std::chrono_literals;

// poll() gives no word of a child's exit, so a wait that depends on one looks again at
// this pace.
constexpr auto kRecheck = 5ms;

// Reads errno when called, so it must run before any other call that may change it.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Capture::Capture(int fd) : fd_(fd) {
  // Non-blocking, so the loop in ReadAvailable ends with EAGAIN once the pipe is empty instead of
  // stopping until the child writes.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

Capture::~Capture() { CloseFd(); }

Capture::Capture(Capture&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      text_(std::move(other.text_)),
      arrivals_(std::move(other.arrivals_)) {}

Capture& Capture::operator=(Capture&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before another is taken, so the object assigned over
    // leaks nothing; the moved-from object keeps -1 and closes nothing.
    CloseFd();
    fd_ = std::exchange(other.fd_, -1);
    text_ = std::move(other.text_);
    arrivals_ = std::move(other.arrivals_);
  }
  return *this;
}

void Capture::CloseFd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<Clock::time_point> Capture::TimeOfByte(std::size_t n) const {
  // n counts bytes from 1; zero, or a byte not yet received, has no time.
  if (n == 0 || text_.size() < n) return std::nullopt;
  // arrivals_ holds the size of text_ before each read.
  const auto after = std::upper_bound(
      arrivals_.begin(), arrivals_.end(), n - 1,
      [](std::size_t value, const auto& arrival) { return value < arrival.first; });
  // upper_bound finds the first arrival that starts after byte n - 1, so the one before it is the
  // read that brought that byte. Example: reads of 3 then 5 bytes give offsets 0 and 3; n = 4
  // searches for 3, passes both and gives the second read's time; n = 3 searches for 2 and gives
  // the first's.
  return std::prev(after)->second;
}

bool Capture::ReadAvailable() {
  bool any = false;
  // Reads until the pipe is empty and returns whether any byte came; once end of file closes the
  // descriptor, this and every later call read nothing.
  while (fd_ >= 0) {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      // The offset is taken before the append, which is the order TimeOfByte relies on.
      arrivals_.emplace_back(text_.size(), Clock::now());
      text_.append(buffer, static_cast<std::size_t>(n));
      any = true;
      continue;
    }
    // Zero bytes is end of file, so the descriptor is closed; EINTR retries; EAGAIN and EIO leave
    // the descriptor open for a later call; any other error closes it.
    if (n == 0) {
      CloseFd();
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EIO) {
      // EIO is a pseudo-terminal master with no slave open: nothing to read for now.
      CloseFd();
    }
    break;
  }
  return any;
}

bool WaitFor(const std::vector<Capture*>& captures, const std::function<bool()>& done,
             Clock::time_point deadline) {
  // Each round drains every capture before asking done(), so the condition sees the newest text;
  // the deadline is checked only after that, so a condition met at the deadline still counts.
  for (;;) {
    bool hungUpOnly = false;
    for (Capture* capture : captures) capture->ReadAvailable();
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;

    std::vector<pollfd> fds;
    for (Capture* capture : captures) {
      // Only captures not yet at their end are polled; when there are none, poll just waits out
      // its timeout, which paces the rechecks of a condition that depends on the child's exit.
      if (!capture->AtEnd()) fds.push_back({capture->Fd(), POLLIN, 0});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The wait is the time left, kept between 1 ms and kRecheck: 3 ms left gives 3, 100 ms gives
    // 5, and under 1 ms, which the cast rounds to 0, gives 1.
    const int timeout = static_cast<int>(std::clamp(left, 1ms, std::chrono::milliseconds(kRecheck)).count());
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready > 0) {
      // Ready descriptors with no data among them mean only hang-ups; without the sleep below, the
      // loop would spin.
      hungUpOnly = std::none_of(fds.begin(), fds.end(),
                                [](const pollfd& fd) { return (fd.revents & POLLIN) != 0; });
    }
    // A master without a slave reports a hang-up at once and forever.
    if (hungUpOnly) std::this_thread::sleep_for(kRecheck);
  }
}

void PrintTo(const ExitStatus& status, std::ostream* out) {
  if (status.signal != 0) {
    *out << "killed by signal " << status.signal;
  } else {
    *out << "exit code " << status.code;
  }
}

// Only a normal exit has a code; a child killed by a signal or not yet reaped gives none.
std::optional<int> CodeOf(const std::optional<ExitStatus>& status) {
  if (!status || status->signal != 0) return std::nullopt;
  return status->code;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment)
    : ChildProcess(Options{program, arguments, environment, {}, {}}) {}

ChildProcess::ChildProcess(const Options& options) {
  // Everything the child needs is built before fork: between fork and exec only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argvText{options.program};
  argvText.insert(argvText.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers point into argvText, which is not changed after this, so they stay valid
  // through execve.
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> envText;
  // Inherited variables come first, minus any name the options give; the options' values follow.
  // Example: with HOME inherited and HOME in the options, only the given HOME reaches the child.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string name = variable.substr(0, variable.find('='));
    if (options.environment.count(name) == 0) envText.push_back(variable);
  }
  for (const auto& [name, value] : options.environment) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  // Close-on-exec everywhere: a descriptor of one child must not keep another's pipe open.
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  const bool outToFile = !options.stdoutFile.empty();
  const bool errToFile = !options.stderrFile.empty();
  // A file takes the write slot of the pipe array and leaves outPipe[0] at -1, so no capture is
  // made for it.
  if (outToFile) {
    outPipe[1] =
        ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
    if (outPipe[1] < 0) {
      startError_ = Errno(options.stdoutFile);
      return;
    }
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    startError_ = Errno("pipe2");
    return;
  }
  if (errToFile) {
    errPipe[1] = ::open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errPipe[1] < 0) startError_ = Errno(options.stderrFile);
  } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    startError_ = Errno("pipe2");
  }
  // When stderr could not be set up, the stdout descriptors already made are closed; with a file,
  // outPipe[0] is -1 and is not closed.
  if (!startError_.empty()) {
    if (!outToFile) ::close(outPipe[0]);
    ::close(outPipe[1]);
    return;
  }
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // armed.
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test that is killed (ctest's timeout) must not leave a simulator behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent already gone would never trigger PR_SET_PDEATHSIG, so the child quits instead of
    // running orphaned.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::execve(options.program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // errno is saved at once, since the closes below may overwrite fork's error; the parent closes
  // its write ends so that end of file arrives once the child's copies close.
  const int forkErrno = errno;
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (devNull >= 0) ::close(devNull);
  // The read ends go into Captures even when fork failed, so they are closed with the object.
  if (!outToFile) out_ = Capture(outPipe[0]);
  if (!errToFile) err_ = Capture(errPipe[0]);
  if (pid < 0) {
    startError_ = std::string("fork: ") + std::strerror(forkErrno);
    return;
  }
  // pid_ is set only after a successful fork; the destructor, Signal, Reap and the Wait calls test
  // it before touching the child.
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  // A child still running is killed and reaped with a blocking wait, so it leaves no zombie.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
}

void ChildProcess::Signal(int signal) const {
  // Signals go out only until the child is reaped, because after that its pid may belong to
  // another process.
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

bool ChildProcess::Reap(bool block) {
  if (pid_ <= 0 || status_) return static_cast<bool>(status_);
  int raw = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  // With WNOHANG, 0 means the child is still running; -1 other than EINTR is a failure; neither
  // sets a status.
  if (result != pid_) return false;
  endedAt_ = Clock::now();
  // A death by signal stores code -1 and the signal; a normal exit stores the code and signal 0,
  // which is the split that PrintTo and CodeOf read.
  status_ = WIFSIGNALED(raw) ? ExitStatus{-1, WTERMSIG(raw)} : ExitStatus{WEXITSTATUS(raw), 0};
  return true;
}

std::optional<ExitStatus> ChildProcess::Reap() {
  Reap(false);
  return status_;
}

void ChildProcess::HandLines(const std::function<void(const std::string&)>& onLine) {
  const std::string& text = out_.Text();
  // linesHanded_ is the offset of the first byte not yet handed, so each line goes out once across
  // calls; a last line without '\n' waits for a later call. The '\n' is dropped and a '\r' before
  // it is kept.
  for (std::size_t end; (end = text.find('\n', linesHanded_)) != std::string::npos;) {
    const std::string line = text.substr(linesHanded_, end - linesHanded_);
    linesHanded_ = end + 1;
    if (onLine) onLine(line);
  }
}

std::optional<ExitStatus> ChildProcess::Wait(Clock::time_point deadline,
                                             const std::vector<Capture*>& alsoRead) {
  if (pid_ <= 0) return std::nullopt;
  std::vector<Capture*> captures{&out_, &err_};
  captures.insert(captures.end(), alsoRead.begin(), alsoRead.end());
  // Done needs the child reaped and both of its captures at their end, so no output is lost;
  // alsoRead captures are drained alongside but not waited for.
  const bool ended = WaitFor(
      captures, [&] { return Reap(false) && out_.AtEnd() && err_.AtEnd(); }, deadline);
  // Past the deadline the child is killed and reaped, and nullopt is returned even though a status
  // is now stored.
  if (!ended) {
    if (!status_) ::kill(pid_, SIGKILL);
    Reap(true);
    return std::nullopt;
  }
  return status_;
}

std::optional<ExitStatus> ChildProcess::Wait(Clock::time_point deadline,
                                             const std::function<void(const std::string&)>& onLine,
                                             const std::function<void()>& onPoll) {
  if (pid_ <= 0) return std::nullopt;
  const bool ended = WaitFor(
      {&out_, &err_},
      [&] {
        // Lines and onPoll run each round before the exit check, so lines written just before the
        // exit are handed before Wait returns.
        HandLines(onLine);
        if (onPoll) onPoll();
        return Reap(false) && out_.AtEnd() && err_.AtEnd();
      },
      deadline);
  if (!ended) {
    if (!status_) ::kill(pid_, SIGKILL);
    Reap(true);
    return std::nullopt;
  }
  return status_;
}

std::optional<std::string> ChildProcess::WaitForLine(
    Clock::time_point deadline, const std::function<bool(const std::string&)>& want) {
  std::optional<std::string> found;
  WaitFor(
      {&out_, &err_},
      [&] {
        HandLines([&](const std::string& line) {
          // Only the first matching line is kept; later lines are still consumed, so a later call
          // does not hand them again.
          if (!found && want(line)) found = line;
        });
        // The wait also ends, with nothing found, once stdout is at its end and the child is
        // reaped, whatever the state of stderr; on timeout the child is left running.
        return found.has_value() || (out_.AtEnd() && Reap(false));
      },
      deadline);
  return found;
}

}  // namespace qv::test
