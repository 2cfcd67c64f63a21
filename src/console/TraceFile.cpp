/*
 * Wraps a platform handle in a stream. Characters collect in a fixed buffer, and Drain hands each
 * full buffer, and each flush, to the platform writer, which keeps the text of the first failure.
 */
#include "console/TraceFile.h"

namespace qv::console {

std::unique_ptr<TraceFile> TraceFile::Open(const std::string& path,
                                           const std::vector<GuardedFile>& guarded,
                                           std::string& why) {
  const std::intptr_t handle = detail::OpenTraceHandle(path, guarded, why);
  if (handle == -1) return nullptr;
  return std::unique_ptr<TraceFile>(new TraceFile(path, handle));
}

TraceFile::TraceFile(std::string path, std::intptr_t handle)
    : path_(std::move(path)), stream_(&buffer_) {
  buffer_.handle = handle;
}

TraceFile::~TraceFile() {
  stream_.flush();
  detail::CloseTraceHandle(buffer_.handle);
}

bool TraceFile::Buffer::Drain() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(data, data + sizeof data);
  // After a failure nothing more is written, and the false result makes the stream set badbit. The
  // buffer is emptied all the same, so later output still has room.
  if (!error.empty()) return false;
  if (size == 0) return true;
  return detail::WriteTraceHandle(handle, data, size, error);
}

TraceFile::Buffer::int_type TraceFile::Buffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int TraceFile::Buffer::sync() { return Drain() ? 0 : -1; }

}  // namespace qv::console
