// The file that --trace writes: accepted only when it is a new file or an existing regular
// file that is none of the files the run must not overwrite (the images, the port's
// device, the service record), compared as files (GuardedFile.h). A FIFO is never waited
// on and a device never written.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "console/GuardedFile.h"

namespace qv::console {

class TraceFile {
 public:
  // Opens path for the trace and empties it. nullptr when it is refused or cannot be
  // opened; why then says so in a few words ("is not a regular file", "is the port's
  // device", the system's text).
  static std::unique_ptr<TraceFile> Open(const std::string& path,
                                         const std::vector<GuardedFile>& guarded,
                                         std::string& why);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Writes go to the file in blocks; a write that fails sets the stream's badbit, and
  // WriteError() says why. Nothing is written after a failure.
  std::ostream& Stream() { return stream_; }
  const std::string& WriteError() const { return buffer_.error; }
  const std::string& Path() const { return path_; }

 private:
  struct Buffer final : std::streambuf {
    std::intptr_t handle = -1;
    std::string error;
    char data[4096];
    Buffer() { setp(data, data + sizeof data); }
    int_type overflow(int_type c) override;
    int sync() override;
    bool Drain();
  };

  TraceFile(std::string path, std::intptr_t handle);

  std::string path_;
  Buffer buffer_;
  std::ostream stream_;
};

namespace detail {

// The system's part, one implementation per platform. OpenTraceHandle returns -1 and
// sets why on refusal; WriteTraceHandle writes all of data or returns false and sets why.
std::intptr_t OpenTraceHandle(const std::string& path, const std::vector<GuardedFile>& guarded,
                              std::string& why);
bool WriteTraceHandle(std::intptr_t handle, const char* data, std::size_t size, std::string& why);
void CloseTraceHandle(std::intptr_t handle);

}  // namespace detail

}  // namespace qv::console
