// A large image that every check accepts, for the cases that need a check or a closing read
// that takes seconds: the image as it is (ending with its S7 record), then lines of blanks.
// The padding is real bytes: a sparse file reads as NUL bytes, and no line may hold more
// than a record's worth of those.
#pragma once

#include <cstdint>
#include <string>

namespace qv::test {

// Appends lines of blanks (each within the longest line a reader takes) to the image at path
// until it is size bytes long. Throws std::runtime_error when the file cannot be written.
void PadImageTo(const std::string& path, std::uintmax_t size);

}  // namespace qv::test
