// A file that a file the run writes (its trace, its service record) must never be: an
// image, the port's device, the other file the run writes. Files are compared by identity
// rather than by name, so that a link or another spelling of the same file is caught too;
// a device is looked at, never opened, since opening a serial device can move its modem
// lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::console {

// Its path, and what it is in words ("the image Application.hex", "the port's device").
struct GuardedFile {
  std::string path;
  std::string what;
};

// The one of guarded that the file at path is; nullptr when it is none of them or is not
// there.
const GuardedFile* GuardedFileAt(const std::string& path, const std::vector<GuardedFile>& guarded);

// The one of guarded that the file open on handle (a descriptor; on Windows a HANDLE) is;
// nullptr when it is none of them.
const GuardedFile* GuardedFileOpenOn(std::intptr_t handle, const std::vector<GuardedFile>& guarded);

}  // namespace qv::console
