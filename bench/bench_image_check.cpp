// How long the whole-file check of an image takes next to srec_info reading the same file,
// whether its peak memory stays put as the file grows (it must stream), and what the
// comparison of each block with the check's costs the check and the transfer.
//
//   bench_image_check [folder]   (the folder for the generated images; default: a new one
//                                 under the temporary folder, removed afterwards)
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RecordLine.h"
#include "SmallImage.h"
#include "image/BlockDigest.h"
#include "image/ImageReader.h"
#include "image/ImageTransfer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using qv::image::CheckImageFile;
using qv::image::ImageCheckResult;
using qv::image::ImageKind;
using qv::image::ImageTransfer;

constexpr int kCheckRuns = 5;
constexpr int kSrecInfoRuns = 3;
// Keeps the digests that are only timed from being optimised away.
volatile std::uint64_t gDigestSink = 0;
// Data bytes per S3 record, as linkers and srec_cat commonly write them.
constexpr std::size_t kRecordData = 32;

// Writes an application image of about `bytes` bytes: S0, S3 records, S7. Streams, so the
// generator itself needs no memory in proportion to the file.
bool WriteImage(const std::string& path, std::size_t bytes, std::uint64_t& records) {
  constexpr std::uint32_t kFirstAddress = 0x00400000;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::fputs(std::string(qv::test::kS0Line).c_str(), out);
  std::size_t written = qv::test::kS0Line.size();
  const std::string end = qv::test::RecordLine('7', kFirstAddress, {});
  std::uint32_t address = kFirstAddress;
  records = 0;
  std::vector<std::uint8_t> data(kRecordData);
  for (;;) {
    for (std::size_t i = 0; i < kRecordData; ++i) {
      data[i] = static_cast<std::uint8_t>((address + i) * 2654435761u >> 24);
    }
    const std::string line = qv::test::RecordLine('3', address, data);
    if (written + line.size() + end.size() > bytes) break;
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
    address += kRecordData;
    ++records;
  }
  std::fputs(end.c_str(), out);
  return std::fclose(out) == 0;
}

double BestMilliseconds(int runs, const std::function<bool()>& run) {
  double best = -1;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!run()) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

std::optional<std::string> FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Runs program file with its output thrown away; true when it exits with 0.
bool RunQuietly(const std::string& program, const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program;
  std::string arg1 = file;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long PeakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// Peak resident memory growth of one check, in KiB, measured in a child process so that
// no earlier work of this process hides it. -1 when the measurement failed.
long CheckPeakGrowthKiB(const std::string& folder) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(fds[0]);
    const long before = PeakRssKiB();
    const ImageCheckResult result = CheckImageFile(folder, ImageKind::Application);
    long growth = result.ok ? PeakRssKiB() - before : -1;
    const bool sent = ::write(fds[1], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  long growth = -1;
  if (::read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return growth;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string base;
  bool removeBase = false;
  if (argc > 1) {
    base = argv[1];
    fs::create_directories(base);
  } else {
    std::string pattern = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    base = pattern;
    removeBase = true;
  }
  const std::string small = base + "/1MiB";
  const std::string large = base + "/16MiB";
  fs::create_directories(small);
  fs::create_directories(large);

  int rc = 0;
  std::uint64_t smallRecords = 0;
  std::uint64_t largeRecords = 0;
  if (!WriteImage(small + "/Application.hex", std::size_t{1} << 20, smallRecords) ||
      !WriteImage(large + "/Application.hex", std::size_t{16} << 20, largeRecords)) {
    std::fprintf(stderr, "cannot write the images under %s\n", base.c_str());
    rc = 1;
  }

  if (rc == 0) {
    const ImageCheckResult check = CheckImageFile(large, ImageKind::Application);
    std::printf("bench_image_check\n");
    std::printf("  image: %lld bytes, %llu S3 records of %zu data bytes\n",
                static_cast<long long>(check.size), static_cast<unsigned long long>(check.records),
                kRecordData);
    if (!check.ok || check.records != largeRecords) {
      std::printf("  the check failed: %s\n", check.message.c_str());
      rc = 1;
    }
  }

  if (rc == 0) {
    const double checkMs = BestMilliseconds(
        kCheckRuns, [&] { return CheckImageFile(large, ImageKind::Application).ok; });
    const double mib = static_cast<double>(fs::file_size(large + "/Application.hex")) / (1 << 20);
    std::printf("  CheckImageFile, best of %d:  %8.1f ms  (%.0f MiB/s)\n", kCheckRuns, checkMs,
                mib / (checkMs / 1000));

    if (const auto srecInfo = FindOnPath("srec_info")) {
      const std::string file = large + "/Application.hex";
      const double infoMs =
          BestMilliseconds(kSrecInfoRuns, [&] { return RunQuietly(*srecInfo, file); });
      if (infoMs < 0) {
        std::printf("  srec_info failed on the image; comparison skipped\n");
      } else {
        const double ratio = checkMs / infoMs;
        std::printf("  srec_info, best of %d:       %8.1f ms\n", kSrecInfoRuns, infoMs);
        std::printf("  ratio check / srec_info:    %8.2f  (target <= 1.0: %s)\n", ratio,
                    ratio <= 1.0 ? "met" : "NOT MET");
      }
    } else {
      std::printf("  srec_info not found (Debian package srecord); comparison skipped\n");
    }

    // The blocks: the check digests each one as it reads it, the transfer digests it again
    // and compares; both keep the list of digests. The digests alone, over the file's
    // bytes already in memory, are the time either one spends on them.
    const ImageCheckResult blocks = CheckImageFile(large, ImageKind::Application);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(blocks.size));
    std::FILE* in = std::fopen((large + "/Application.hex").c_str(), "rb");
    const bool loaded = in != nullptr && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
    if (in != nullptr) std::fclose(in);
    const double digestMs = BestMilliseconds(kCheckRuns, [&] {
      constexpr std::size_t kBlock = qv::image::ImageReader::kBufferSize;
      std::uint64_t all = 0;
      for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        all ^= qv::image::BlockDigest(bytes.data() + at, std::min(kBlock, bytes.size() - at));
      }
      gDigestSink = all;
      return loaded;
    });
    const std::size_t digests = blocks.content.blocks.digests.size();
    std::printf("  block digests: %zu of 64 KiB, %zu bytes kept from the check to the transfer\n",
                digests, digests * sizeof(std::uint64_t));
    std::printf("  digesting every block, best of %d: %6.1f ms  (the check's extra time; the\n"
                "    transfer's too, spread over its blocks)\n",
                kCheckRuns, digestMs);
    // The transfer's own reading, without the line: every record taken in turn, each block
    // compared with the check's first.
    const double transferMs = BestMilliseconds(kCheckRuns, [&] {
      ImageTransfer transfer(ImageKind::Application);
      transfer.ExpectContent(blocks.content);
      if (transfer.Open(large) != ImageTransfer::OpenResult::Ok) return false;
      ImageTransfer::StepKind step;
      while ((step = transfer.Advance()) == ImageTransfer::StepKind::Frame) {
      }
      return step == ImageTransfer::StepKind::EndByte;
    });
    std::printf("  the transfer's reading of it, best of %d: %6.1f ms\n", kCheckRuns, transferMs);

    const long smallGrowth = CheckPeakGrowthKiB(small);
    const long largeGrowth = CheckPeakGrowthKiB(large);
    std::printf("  peak RSS growth, 1 MiB image:  %6ld KiB\n", smallGrowth);
    std::printf("  peak RSS growth, 16 MiB image: %6ld KiB\n", largeGrowth);
    if (smallGrowth < 0 || largeGrowth < 0) {
      std::printf("  memory measurement failed\n");
      rc = 1;
    } else {
      // Same buffers for both; allow for allocator noise, not for the 15 MiB difference.
      std::printf("  peak memory independent of file size: %s\n",
                  largeGrowth <= smallGrowth + 256 ? "yes" : "NO");
    }
  }

  if (removeBase) {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  return rc;
}
