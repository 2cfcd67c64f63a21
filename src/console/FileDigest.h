// The size and SHA-256 of a file, for the trace's header and the image check's summary:
// what a technician compares against the checksum published with an image.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::app {

struct FileDigest {
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// nullopt when the file cannot be opened or read to its end, or once stop (when given) is
// set: it is looked at before every block. Any thread.
std::optional<FileDigest> DigestFile(const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace qv::app
