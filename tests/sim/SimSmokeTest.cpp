// The real qv5713-sim on a real pseudo-terminal, opened the way the utility opens a port.
// The waits below bound how long a broken simulator may take; a working one answers at
// once, so they never pass in full.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SimOptions.h"

namespace qv::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 5s;

// Nothing started from here opens a port of the machine; should anything ever look, the
// port variables point nowhere. Set before any test runs, whether under ctest or not.
[[maybe_unused]] const bool kPortsPointNowhere = [] {
  for (int n = 1; n <= 8; ++n) {
    const std::string name = "QV5713_PORT_" + std::to_string(n);
    setenv(name.c_str(), ("/nonexistent/qv5713-port-" + std::to_string(n)).c_str(), 1);
  }
  return true;
}();

bool PseudoTerminalAvailable(std::string& why) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (fd < 0) {
    why = std::string("no pseudo-terminal can be had: ") + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), QV_SIM_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, QV_SIM_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdout_ = out[0];
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The first line the simulator prints, without its line feed.
  std::string FirstLine() {
    std::string line;
    const auto end = Clock::now() + kPatience;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
      pollfd p{stdout_, POLLIN, 0};
      if (poll(&p, 1, Remaining(end)) <= 0 || read(stdout_, &c, 1) != 1) break;
      line += c;
    }
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

  void Signal(int signal) { kill(pid_, signal); }

  // The exit code, or nothing if the simulator did not end in time or ended otherwise.
  std::optional<int> ExitCode() {
    const auto end = Clock::now() + kPatience;
    int status = 0;
    while (Clock::now() < end) {
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
      }
      poll(nullptr, 0, 10);
    }
    return std::nullopt;
  }

  bool Started() const { return pid_ > 0 && stdout_ >= 0; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
};

// The host's end, in raw mode like the utility's port.
class HostPort {
 public:
  explicit HostPort(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~HostPort() {
    if (fd_ >= 0) close(fd_);
  }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  // Writes bytes and reads until want bytes came or the line stays quiet.
  std::string Exchange(std::string_view bytes, std::size_t want) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "";
    std::string got;
    const auto end = Clock::now() + kPatience;
    char buffer[256];
    while (got.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, Remaining(end)) <= 0 || !(p.revents & POLLIN)) break;
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Whether the line went dead (the simulator pulled it): poll reports a hang-up or an
  // error, or a read fails.
  bool LineDead() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) {
      return false;
    }
    if (p.revents & (POLLHUP | POLLERR)) return true;
    char c = 0;
    return read(fd_, &c, 1) <= 0;
  }

 private:
  int fd_;
};

class SimSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!PseudoTerminalAvailable(why)) GTEST_SKIP() << why;
    link_ = std::filesystem::path(::testing::TempDir()) /
            ("qv5713-sim-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::filesystem::path link_;
};

TEST_F(SimSmokeTest, AnswersOnItsDeviceAndEndsCleanlyOnSigterm) {
  SimProcess sim({"--link", link_.string()});
  ASSERT_TRUE(sim.Started());
  const std::string first = sim.FirstLine();
  ASSERT_TRUE(first.starts_with("device /dev/pts/")) << first;
  EXPECT_EQ(std::filesystem::read_symlink(link_).string(), first.substr(7));
  {
    HostPort port(link_.string());
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Exchange("\r\n", 3), "?\r\n");
  }
  // The device stays usable across the host's close and reopen.
  HostPort again(first.substr(7));
  EXPECT_EQ(again.Exchange("IID\r\n", 14), "QV/5713 2.10\r\n");
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.ExitCode(), kExitOk);
  EXPECT_FALSE(std::filesystem::is_symlink(link_));
}

TEST_F(SimSmokeTest, OnceEndsAfterTheResetIsAcknowledged) {
  SimProcess sim({"--loader", "--once"});
  ASSERT_TRUE(sim.Started());
  const std::string first = sim.FirstLine();
  ASSERT_TRUE(first.starts_with("device ")) << first;
  HostPort port(first.substr(7));
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Exchange("\r\n", 7), "Ready\r\n");
  EXPECT_EQ(port.Exchange("RS\r\n", 4), "OK\r\n");
  EXPECT_EQ(sim.ExitCode(), kExitOk);
}

TEST_F(SimSmokeTest, PulledLineIsSeenByTheHostAndEndsWithItsOwnCode) {
  SimProcess sim({"--loader", "--close-after-frames", "0", "--link", link_.string()});
  ASSERT_TRUE(sim.Started());
  const std::string first = sim.FirstLine();
  ASSERT_TRUE(first.starts_with("device ")) << first;
  HostPort port(first.substr(7));
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Exchange("AP\r\n", 4), "OK\r\n");
  EXPECT_EQ(port.Exchange(std::string("\x09\x00\x01\x00\x00\x01\x02\x03\x04\xEB", 10), 1), "");
  EXPECT_TRUE(port.LineDead());
  EXPECT_EQ(sim.ExitCode(), kExitHungUp);
  EXPECT_FALSE(std::filesystem::is_symlink(link_));
}

}  // namespace
}  // namespace qv::sim
