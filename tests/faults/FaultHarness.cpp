#include "FaultHarness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <system_error>

#include "SampleImage.h"

extern char** environ;

namespace qv::faults {

namespace {

constexpr std::chrono::seconds kSimulatorStart{5};
constexpr std::chrono::seconds kSimulatorStop{5};
// After the child has gone, its pipes are read to their end; nothing of ours keeps them
// open, so this is only a guard.
constexpr std::chrono::seconds kDrainPatience{2};
constexpr int kPollMs = 10;

int MillisUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, kPollMs));
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string PseudoTerminalProblem() {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) return Errno("posix_openpt");
  ::close(fd);
  return {};
}

// ---- Files ------------------------------------------------------------------------------

ScratchFolder::ScratchFolder(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/qv5713-" + tag + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = buffer.data();
}

ScratchFolder::~ScratchFolder() {
  if (keep_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string SmallApplicationImage(std::uint64_t seed) {
  mkimage::SampleRecipe recipe;
  recipe.kind = mkimage::Kind::Application;
  recipe.size = 64 * 32;
  recipe.seed = seed;
  return mkimage::MakeImage(recipe);
}

std::string SmallDataImage(std::uint64_t seed) {
  mkimage::SampleRecipe recipe;
  recipe.kind = mkimage::Kind::Data;
  recipe.size = 32 * 32;
  recipe.sections = 2;
  recipe.seed = seed;
  return mkimage::MakeImage(recipe);
}

void WriteImages(const std::string& folder, const std::string& application,
                 const std::string& data) {
  WriteFile(folder + "/Application.hex", application);
  WriteFile(folder + "/Programs.hex", data);
}

std::vector<std::string> ImageLines(const std::string& image) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = image.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(image.substr(start, end + 2 - start));
  }
  return lines;
}

std::string S3Lines(const std::string& image) {
  std::string text;
  for (const std::string& line : ImageLines(image)) {
    if (line.starts_with("S3")) text += line;
  }
  return text;
}

std::string FirstRecords(const std::string& image, std::size_t records, bool withEnd) {
  const std::vector<std::string> lines = ImageLines(image);
  std::string text = lines.at(0);
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("S3") && taken < records) {
      text += line;
      ++taken;
    }
  }
  if (withEnd) {
    const auto end = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& line) { return line.starts_with("S7"); });
    text += *end;
  }
  return text;
}

std::vector<std::string> PortEnvironment(const std::string& device, const std::string& nowhere) {
  std::vector<std::string> entries{"QV5713_PORT_1=" + device};
  for (int n = 2; n <= 8; ++n) {
    entries.push_back("QV5713_PORT_" + std::to_string(n) + "=" + nowhere + "/no-port-" +
                      std::to_string(n));
  }
  return entries;
}

// ---- Child ------------------------------------------------------------------------------

Child::Child(Options options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const std::string& text : options.environment) {
    const std::size_t equals = text.find('=');
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText{options.program};
  argText.insert(argText.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& text : argText) argv.push_back(text.data());
  argv.push_back(nullptr);

  // Close-on-exec everywhere: a descriptor of one child must not keep another's pipe open.
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || (options.stderrFile.empty() && ::pipe2(err, O_CLOEXEC) != 0)) {
    startError_ = Errno("pipe");
    for (int fd : {out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (options.stderrFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const int spawned =
      ::posix_spawn(&pid_, options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (spawned != 0) {
    pid_ = -1;
    startError_ = options.program + ": " + std::strerror(spawned);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void Child::Pump(int timeoutMs, const std::function<void(const std::string&)>& onLine) {
  pollfd fds[2];
  nfds_t count = 0;
  if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
  if (count == 0) {
    ::poll(nullptr, 0, timeoutMs);
    return;
  }
  if (::poll(fds, count, timeoutMs) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    const bool isOut = fds[i].fd == outFd_;
    if (n > 0) {
      (isOut ? stdout_ : stderr_).append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fds[i].fd);
      (isOut ? outFd_ : errFd_) = -1;
    }
  }
  // Hand on every line completed so far.
  for (std::size_t end; (end = stdout_.find('\n', linesHanded_)) != std::string::npos;) {
    const std::string line = stdout_.substr(linesHanded_, end - linesHanded_);
    linesHanded_ = end + 1;
    if (onLine) onLine(line);
  }
}

void Child::Ended(int status) {
  pid_ = -1;
  endedAt_ = Clock::now();
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
}

std::optional<int> Child::Reap() {
  if (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) Ended(status);
  }
  return exitCode_;
}

void Child::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> Child::Wait(Clock::time_point deadline,
                               const std::function<void(const std::string&)>& onLine,
                               const std::function<void()>& onPoll) {
  while (pid_ > 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      Ended(status);
      return std::nullopt;
    }
    Pump(MillisUntil(deadline), onLine);
    if (onPoll) onPoll();
    Reap();
  }
  const Clock::time_point drainEnd = Clock::now() + kDrainPatience;
  while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < drainEnd) Pump(kPollMs, onLine);
  return exitCode_;
}

std::optional<std::string> Child::WaitForLine(Clock::time_point deadline,
                                              const std::function<bool(const std::string&)>& want) {
  std::optional<std::string> found;
  while (!found && Clock::now() < deadline && (outFd_ >= 0 || pid_ > 0)) {
    Pump(MillisUntil(deadline), [&](const std::string& line) {
      if (!found && want(line)) found = line;
    });
    Reap();
  }
  return found;
}

// ---- Simulator --------------------------------------------------------------------------

Simulator::Simulator(const std::string& simulator, const std::string& folder,
                     const std::vector<std::string>& options)
    : folder_(folder), link_(folder + "/port") {
  Child::Options spawn;
  spawn.program = simulator;
  spawn.args = {"--link", link_, "--out", folder + "/received", "--log"};
  spawn.args.insert(spawn.args.end(), options.begin(), options.end());
  spawn.stderrFile = folder + "/sim.log";
  child_ = std::make_unique<Child>(spawn);
  if (!child_->StartError().empty()) {
    startError_ = child_->StartError();
    return;
  }
  const auto device = child_->WaitForLine(Clock::now() + kSimulatorStart, [](const std::string& line) {
    return line.starts_with("device ");
  });
  struct stat st{};
  if (!device || ::stat(link_.c_str(), &st) != 0) {
    startError_ = "the simulator did not come up: " + Trace();
  }
}

std::optional<int> Simulator::Stop() {
  child_->Signal(SIGTERM);
  return child_->Wait(Clock::now() + kSimulatorStop);
}

std::string Simulator::Trace() const { return ReadFile(folder_ + "/sim.log"); }

std::string Simulator::Received(const std::string& area) const {
  return ReadFile(folder_ + "/received/" + area + ".s3");
}

void Simulator::ForgetReceived() const {
  std::error_code ignored;
  for (const char* area : {"application", "data"}) {
    for (const char* suffix : {".s3", ".frames"}) {
      std::filesystem::remove(folder_ + "/received/" + area + suffix, ignored);
    }
  }
}

// ---- The simulator's trace ----------------------------------------------------------------

std::vector<std::string> FrameProblems(const std::string& trace) {
  std::vector<std::string> problems;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("frame rejected") != std::string::npos ||
        line.find("cut short") != std::string::npos) {
      problems.push_back(line);
    }
  }
  return problems;
}

std::vector<std::string> TracedFrameHeads(const std::string& trace) {
  static const std::regex kFrame(R"(\] frame [0-9]+: ([0-9A-F]+))");
  std::vector<std::string> heads;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kFrame)) heads.push_back(match[1]);
  }
  return heads;
}

std::vector<std::string> ExpectedFrameHeads(const std::vector<std::string>& images) {
  // The trace quotes the first eight bytes of a frame.
  constexpr std::size_t kHeadDigits = 16;
  std::vector<std::string> heads;
  for (const std::string& image : images) {
    for (const std::string& line : ImageLines(image)) {
      if (!line.starts_with("S3")) continue;
      const std::string frame = line.substr(2, line.size() - 4);
      heads.push_back(frame.substr(0, kHeadDigits));
    }
  }
  return heads;
}

}  // namespace qv::faults
