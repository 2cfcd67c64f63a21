/*
 * Collects the characters written to the stream into a pending line and hands each line to the
 * handler at its newline, without the newline. The destructor hands over any unfinished tail, and
 * Close does nothing when the tail is empty.
 */
#include "console/LineStream.h"

#include <utility>

namespace qv::console {

LineStream::LineStream(LineHandler handler) : std::ostream(nullptr), buffer_(std::move(handler)) {
  rdbuf(&buffer_);
}

LineStream::~LineStream() { buffer_.Close(); }

void LineStream::Buffer::Close() {
  if (line_.empty()) return;
  handler_(line_);
  line_.clear();
}

void LineStream::Buffer::Put(char c) {
  if (c != '\n') {
    line_ += c;
    return;
  }
  // The handler may write elsewhere; the line is taken off first.
  std::string line;
  line.swap(line_);
  handler_(line);
}

LineStream::Buffer::int_type LineStream::Buffer::overflow(int_type c) {
  // EOF is not a character to store, so it is acknowledged with a value other than EOF and the
  // stream does not go into a failed state.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  Put(traits_type::to_char_type(c));
  return c;
}

std::streamsize LineStream::Buffer::xsputn(const char* text, std::streamsize count) {
  for (std::streamsize i = 0; i < count; ++i) Put(text[i]);
  return count;
}

}  // namespace qv::console
