// The size and SHA-256 of a file, for the trace's header and the image check's summary:
// what a technician compares against the checksum published with an image.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::console {

struct FileDigest {
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// nullopt when the file cannot be opened or read to its end, or once stopped (when given)
// says so: it is asked before the file is opened and before every block. Any thread.
std::optional<FileDigest> DigestFile(const std::string& path,
                                     const std::function<bool()>& stopped = {});

}  // namespace qv::console
