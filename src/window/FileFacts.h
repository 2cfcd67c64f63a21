// What the window learns of a file without opening it: whether an image is there at all
// (a missing one is told apart from one that cannot be read), and its size for the estimate
// of the time a run takes. Paths are the system's own bytes on POSIX and UTF-8 on Windows,
// as the images' paths are.
#pragma once

#include <cstdint>
#include <string>

namespace qv::window {

// Whether anything of that name exists; false when the system cannot say.
bool FileExists(const std::string& path);
// Its size in bytes; 0 when it cannot be had.
std::int64_t FileSize(const std::string& path);

}  // namespace qv::window
