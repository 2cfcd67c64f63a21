// The real qv5713-sim on a real pseudo-terminal, opened the way the utility opens a port.
// The waits below bound how long a broken simulator may take; a working one answers at
// once, so they never pass in full.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PortEnvironment.h"
#include "PseudoTerminal.h"
#include "ScratchFolder.h"
#include "SimOptions.h"

namespace qv::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 5s;

// Nothing started from here opens a port of the machine; should anything ever look, the
// port variables point nowhere. Set before any test runs, whether under ctest or not.
[[maybe_unused]] const bool kPortsPointNowhere = [] {
  test::PointAllPortsNowhere();
  return true;
}();

int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) : process_(QV_SIM_BINARY, args) {}

  // The first line the simulator prints, without its line feed.
  std::string FirstLine() {
    return process_.WaitForLine(Clock::now() + kPatience, [](const std::string&) { return true; })
        .value_or("");
  }

  void Signal(int signal) { process_.Signal(signal); }

  // The exit code, or nothing if the simulator did not end in time or ended otherwise.
  std::optional<int> ExitCode() { return test::CodeOf(process_.Wait(Clock::now() + kPatience)); }

  bool Started() const { return process_.StartError().empty(); }

 private:
  test::ChildProcess process_;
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
    if (const std::string why = test::PseudoTerminalProblem(); !why.empty()) {
      GTEST_SKIP() << "no pseudo-terminal can be had: " << why;
    }
    link_ = folder_.FsPath() / "link";
  }
  test::ScratchFolder folder_{"sim"};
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
