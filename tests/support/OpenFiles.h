// What a process has open, read from /proc: for tests that must know that a program under
// test is in the middle of reading a file. Linux only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::test {

// The offset of the descriptor that process pid has open on path (the file itself, by
// device and inode); nothing when it has none open or cannot be inspected.
std::optional<std::int64_t> OpenFileOffset(pid_t pid, const std::string& path);

}  // namespace qv::test
