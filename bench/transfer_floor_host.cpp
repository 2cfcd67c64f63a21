// The least a host can do in an application transfer: every frame is made before the
// transfer starts, the device is read with blocking reads, and each frame leaves in one
// write the moment "OK\r\n" is in. Run against qv5713-sim --loader, its turnaround figures
// are what the pseudo-terminal, the kernel and the simulator cost on their own, so that the
// utility's figures can be read against them.
//
//   transfer_floor_host DEVICE APPLICATION.hex
//
// Exit 0 when the reset is acknowledged; 1 on any error, with the reason on stderr.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/Protocol.h"

namespace {

namespace protocol = qv::protocol;
using Frame = std::vector<std::uint8_t>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// S3 lines become frames (count, address, data, checksum as bytes), S7 the end byte; the
// checks are the simulator's business.
bool ReadFrames(const char* path, std::vector<Frame>& frames) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("S7")) {
      frames.push_back({protocol::kEndByte});
    } else if (line.starts_with("S3")) {
      Frame frame;
      for (std::size_t i = 2; i + 1 < line.size(); i += 2) {
        const int high = HexDigit(line[i]);
        const int low = HexDigit(line[i + 1]);
        if (high < 0 || low < 0) return false;
        frame.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
      frames.push_back(std::move(frame));
    }
  }
  return !frames.empty() && frames.back().size() == 1;
}

class Line {
 public:
  explicit Line(int fd) : fd_(fd) {}

  bool Send(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("write");
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Send(std::string_view text) { return Send(text.data(), text.size()); }

  // Reads lines until one equals `reply`; with `skipOthers` false any other line fails.
  bool Await(std::string_view reply, bool skipOthers = false) {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        const std::string got = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        if (got == reply) return true;
        if (!skipOthers) {
          std::fprintf(stderr, "transfer_floor_host: unexpected reply of %zu bytes\n", got.size());
          return false;
        }
        continue;
      }
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail("read");
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  static bool Fail(const char* what) {
    std::fprintf(stderr, "transfer_floor_host: %s: %s\n", what, std::strerror(errno));
    return false;
  }

  int fd_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: transfer_floor_host DEVICE APPLICATION.hex\n", stderr);
    return 1;
  }
  std::vector<Frame> frames;
  if (!ReadFrames(argv[2], frames)) {
    std::fprintf(stderr, "transfer_floor_host: %s holds no S3 records ending in S7\n", argv[2]);
    return 1;
  }
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::fprintf(stderr, "transfer_floor_host: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }

  Line line(fd);
  // Erase tick lines and the step-count line come ahead of the erase's "OK".
  bool ok = line.Send(protocol::kEmptyLine) && line.Await(protocol::kLoaderReady) &&
            line.Send(protocol::kEraseApplication) && line.Await(protocol::kOk, true) &&
            line.Send(protocol::kProgramApplication) && line.Await(protocol::kOk);
  for (std::size_t i = 0; ok && i < frames.size(); ++i) {
    const bool last = i + 1 == frames.size();
    ok = line.Send(frames[i].data(), frames[i].size()) &&
         line.Await(last ? protocol::kChecksumOk : protocol::kOk);
  }
  ok = ok && line.Send(protocol::kReset) && line.Await(protocol::kOk);
  ::close(fd);
  return ok ? 0 : 1;
}
