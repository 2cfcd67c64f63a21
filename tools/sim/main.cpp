// qv5713-sim: a QV/5713 on a pseudo-terminal, for the utility's end-to-end tests, demos
// and benchmarks. One poll loop with exact deadlines: replies leave when the instrument
// model says they may, not when the loop next happens to wake.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "Instrument.h"
#include "Pty.h"
#include "SimOptions.h"

namespace qv::sim {
namespace {

volatile sig_atomic_t stopRequested = 0;

constexpr std::chrono::seconds kHostReadPatience{2};
constexpr std::chrono::milliseconds kKernelHandOver{50};
// How often a held reply looks whether the host has read the one before.
constexpr std::chrono::milliseconds kHostReplyCheck{1};
// A deaf instrument's line is read in pieces of about this much line time.
constexpr auto kLineChunk = kByteTime * 64;

void OnStopSignal(int) { stopRequested = 1; }

// CLOCK_MONOTONIC, which is also what steady_clock reads on Linux.
TimePoint Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return TimePoint(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

timespec Until(TimePoint deadline, TimePoint now) {
  const auto wait = std::max(deadline - now, TimePoint::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  file.close();
  if (!file) std::fprintf(stderr, "qv5713-sim: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

// A symbolic link to the device for as long as the simulator runs.
class DeviceLink {
 public:
  DeviceLink(std::string link, const std::string& target) : link_(std::move(link)) {
    struct stat st{};
    if (lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link_.c_str());
    if (symlink(target.c_str(), link_.c_str()) != 0) {
      throw std::system_error(errno, std::generic_category(), "symlink " + link_);
    }
  }
  ~DeviceLink() { unlink(link_.c_str()); }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

 private:
  std::string link_;
};

class Simulator {
 public:
  Simulator(const SimSettings& settings, Pty& pty)
      : settings_(settings), pty_(pty), start_(Now()), instrument_(settings.instrument, start_) {
    if (settings_.log) {
      instrument_.SetTrace([this](TimePoint when, std::string_view what) { Trace(when, what); });
    }
    if (settings_.outDir && mkdir(settings_.outDir->c_str(), 0777) != 0 && errno != EEXIST) {
      throw std::system_error(errno, std::generic_category(), "mkdir " + *settings_.outDir);
    }
  }

  int Run() {
    int code = Loop();
    SaveImages(true);
    SaveStats();
    return code;
  }

 private:
  int Loop() {
    sigprocmask(SIG_SETMASK, nullptr, &waitMask_);
    sigdelset(&waitMask_, SIGINT);
    sigdelset(&waitMask_, SIGTERM);
    int resetsSaved = 0;
    std::vector<std::uint8_t> buffer(4096);

    while (!stopRequested) {
      TimePoint now = Now();
      instrument_.Advance(now);
      if (instrument_.HungUp()) {
        pty_.Close();
        std::fprintf(stderr, "qv5713-sim: line pulled after %d frames\n",
                     instrument_.FramesReceived() - 1);
        return kExitHungUp;
      }
      // Ahead of the reply, so an image is on disk before the host learns the transfer
      // is over.
      SaveImages();
      // A deaf instrument's next "OK" waits until the host has read the last one, so that
      // the two reach it as two replies.
      const bool holdReply = !instrument_.Reading() && pty_.Unread() > 0;
      if (pending_.empty() && !holdReply) {
        pending_ = instrument_.TakeDue(now);
        written_ = 0;
      }
      if (!FlushPending()) return kExitSystemError;
      if (instrument_.ResetsSent() != resetsSaved && pending_.empty()) {
        resetsSaved = instrument_.ResetsSent();
        SaveStats();
        if (settings_.once) {
          AwaitHostRead();
          return kExitOk;
        }
      }

      std::optional<TimePoint> deadline = instrument_.NextTimer();
      if (pending_.empty()) {
        if (auto out = instrument_.NextOutputTime(); out && (!deadline || *out < *deadline)) {
          deadline = out;
        }
      }
      if (holdReply) deadline = std::min(deadline.value_or(now + kHostReplyCheck), now + kHostReplyCheck);
      // Deaf, bytes are taken off the line at line speed only.
      const std::size_t readable = ReadBudget(now, buffer.size());
      if (readable == 0) deadline = std::min(deadline.value_or(now + kLineChunk), now + kLineChunk);
      const short reading = readable > 0 ? POLLIN : 0;
      const short writing = pending_.empty() ? 0 : POLLOUT;
      // Neither: only the timers are waited for (a negative descriptor is left out), so a
      // host that hangs up cannot keep waking the loop.
      pollfd fd{reading | writing ? pty_.Master() : -1, static_cast<short>(reading | writing), 0};
      timespec timeout{};
      if (deadline) timeout = Until(*deadline, Now());
      const int ready = ppoll(&fd, 1, deadline ? &timeout : nullptr, &waitMask_);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::perror("qv5713-sim: ppoll");
        return kExitSystemError;
      }
      if (fd.revents & POLLNVAL) {
        std::fputs("qv5713-sim: the pseudo-terminal went away\n", stderr);
        return kExitSystemError;
      }
      if (fd.revents & POLLIN) {
        const ssize_t n = read(pty_.Master(), buffer.data(), readable);
        if (n > 0) {
          if (!instrument_.Reading()) deafTaken_ += static_cast<std::uint64_t>(n);
          instrument_.Receive(std::span(buffer.data(), static_cast<std::size_t>(n)), Now());
        } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
          std::perror("qv5713-sim: read");
          return kExitSystemError;
        }
      }
    }
    return kExitOk;
  }

  // How many bytes may be read now: all the buffer holds, or once the instrument is deaf,
  // what the line has carried since then and not been read yet.
  std::size_t ReadBudget(TimePoint now, std::size_t most) {
    if (instrument_.Reading()) return most;
    if (!deafSince_) deafSince_ = now;
    const auto carried = static_cast<std::uint64_t>((now - *deafSince_) / kByteTime);
    return static_cast<std::size_t>(std::min<std::uint64_t>(carried - std::min(carried, deafTaken_), most));
  }

  // Closing the master throws away what the host has not read yet, unlike a real line on
  // which sent bytes are gone for good; so give the host a moment to take them. The
  // kernel moves written bytes into the host's queue a little later, so an empty queue
  // right after the write proves nothing: hence the minimum wait.
  void AwaitHostRead() {
    const TimePoint start = Now();
    while (!stopRequested) {
      const TimePoint now = Now();
      if (now - start >= kHostReadPatience) break;
      if (now - start >= kKernelHandOver && pty_.Unread() == 0) break;
      const timespec pause{0, 5'000'000};
      ppoll(nullptr, 0, &pause, &waitMask_);
    }
  }

  // Writes what it can without blocking; false on a failure of the line itself.
  bool FlushPending() {
    while (written_ < pending_.size()) {
      const ssize_t n = write(pty_.Master(), pending_.data() + written_, pending_.size() - written_);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return true;
        std::perror("qv5713-sim: write");
        return false;
      }
      written_ += static_cast<std::size_t>(n);
    }
    if (!pending_.empty()) {
      const TimePoint now = Now();
      instrument_.NoteWritten(now);
      if (settings_.log) LogSent(now);
      pending_.clear();
      written_ = 0;
    }
    return true;
  }

  void LogSent(TimePoint when) {
    constexpr std::size_t kShown = 40;
    const std::size_t shown = std::min(pending_.size(), kShown);
    std::string text = "sent " + Printable(std::string_view(
                                     reinterpret_cast<const char*>(pending_.data()), shown));
    if (shown < pending_.size()) text += "... (" + std::to_string(pending_.size()) + " bytes)";
    Trace(when, text);
  }

  void Trace(TimePoint when, std::string_view what) const {
    const double s = std::chrono::duration<double>(when - start_).count();
    std::fprintf(stderr, "[%11.6f] %.*s\n", s, static_cast<int>(what.size()), what.data());
  }

  // The application image is written at its end byte, while the instrument verifies and
  // the host waits. The data image has an end byte per section and frames follow at once,
  // so it is written only once data programming is over or the simulator ends: disk work
  // between its frames would show up in the host's turnaround.
  void SaveImages(bool final = false) {
    for (Area area : instrument_.TakeEndedImages()) {
      (area == Area::Application ? applicationUnsaved_ : dataUnsaved_) = true;
    }
    if (applicationUnsaved_) SaveImage(Area::Application);
    applicationUnsaved_ = false;
    if (dataUnsaved_ && (final || instrument_.CurrentMode() != Mode::ProgrammingData)) {
      SaveImage(Area::Data);
      dataUnsaved_ = false;
    }
  }

  void SaveImage(Area area) {
    if (!settings_.outDir) return;
    const std::string base =
        *settings_.outDir + (area == Area::Application ? "/application" : "/data");
    const ReceivedImage& image = instrument_.Image(area);
    WriteFile(base + ".frames", FramesFileContent(image));
    WriteFile(base + ".s3", S3FileContent(image));
  }

  void SaveStats() {
    if (settings_.statsFile) WriteFile(*settings_.statsFile, FormatStats(instrument_));
  }

  const SimSettings& settings_;
  Pty& pty_;
  TimePoint start_;
  Instrument instrument_;
  std::vector<std::uint8_t> pending_;
  std::size_t written_ = 0;
  // The signal mask while waiting: the stop signals get through only there.
  sigset_t waitMask_{};
  // Since when the instrument has been deaf, and what the line has taken since.
  std::optional<TimePoint> deafSince_;
  std::uint64_t deafTaken_ = 0;
  bool applicationUnsaved_ = false;
  bool dataUnsaved_ = false;
};

int Main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedArguments parsed = ParseArguments(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "qv5713-sim: %s\n%s", parsed.error.c_str(), kUsage);
    return kExitUsage;
  }
  if (parsed.settings.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }

  // Stop signals stay blocked except inside ppoll, so one can never slip in between the
  // check of the flag and the wait.
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  // Paced bytes are 87 us apart; the default timer slack of 50 us would smear them.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  try {
    Pty pty;
    std::optional<DeviceLink> link;
    if (parsed.settings.link) link.emplace(*parsed.settings.link, pty.SlavePath());
    std::printf("device %s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    Simulator simulator(parsed.settings, pty);
    return simulator.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv5713-sim: %s\n", e.what());
    return kExitSystemError;
  }
}

}  // namespace
}  // namespace qv::sim

int main(int argc, char** argv) { return qv::sim::Main(argc, argv); }
