/*
 * Wraps another link: each send or read goes to the inner link first, and its bytes are then
 * collected into a burst for their direction. A burst is written as one trace line when the
 * direction changes, when a command ends, when received input runs out, before a buffer discard is
 * noted, or when the object is destroyed. Once a write to the trace fails, no more lines are
 * written, but bytes keep passing through.
 */
#include "upgrade/TracingLink.h"

#include <cstdio>

namespace qv {

std::string FormatTraceLine(double seconds, bool sent, std::string_view bytes) {
  char stamp[32];
  // The stamp has a fixed width: 1.5 seconds becomes "    1.500000", so the columns line up.
  std::snprintf(stamp, sizeof stamp, "%12.6f", seconds);
  std::string line = stamp;
  line += sent ? " TX " : " RX ";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    line += ' ';
    line += kHex[b >> 4];
    line += kHex[b & 0x0F];
  }
  line += "  |";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Only printable ASCII shows as itself; CR, LF, NUL and bytes from 0x7F up show as a dot.
    line += (b >= 0x20 && b < 0x7F) ? c : '.';
  }
  line += '|';
  return line;
}

TracingLink::TracingLink(SerialLink& inner, std::ostream& out) : inner_(inner), out_(out) {}

TracingLink::~TracingLink() { Flush(); }

double TracingLink::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TracingLink::Commit() {
  out_.flush();
  if (!out_) failed_ = true;
}

void TracingLink::Flush() {
  if (direction_ == Direction::None) return;
  // After a failure the burst is still cleared below, so it cannot grow without bound.
  if (!failed_) {
    out_ << FormatTraceLine(burstTime_, direction_ == Direction::Sent, burst_) << '\n';
    Commit();
  }
  burst_.clear();
  direction_ = Direction::None;
}

void TracingLink::Collect(Direction direction, std::string_view bytes) {
  if (direction != direction_) {
    Flush();
    direction_ = direction;
    burstTime_ = Seconds();
  }
  burst_.append(bytes);
}

void TracingLink::WriteNote(std::string_view note) {
  Flush();
  if (failed_) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%12.6f", Seconds());
  out_ << stamp << " -- " << note << '\n';
  Commit();
}

void TracingLink::PutString(std::string_view text) {
  // The inner call comes first, so bytes whose sending throws are never traced.
  inner_.PutString(text);
  Collect(Direction::Sent, text);
  // A command is a burst of its own.
  Flush();
}

void TracingLink::PutChar(std::uint8_t byte) {
  inner_.PutChar(byte);
  const char c = static_cast<char>(byte);
  Collect(Direction::Sent, std::string_view(&c, 1));
}

std::uint8_t TracingLink::GetChar() {
  const std::uint8_t byte = inner_.GetChar();
  const char c = static_cast<char>(byte);
  Collect(Direction::Received, std::string_view(&c, 1));
  // The batch ends where the bytes waiting end.
  if (inner_.InCount() == 0) Flush();
  return byte;
}

void TracingLink::FlushOutBuffer() {
  inner_.FlushOutBuffer();
  WriteNote("output discarded");
}

void TracingLink::FlushInBuffer() {
  inner_.FlushInBuffer();
  WriteNote("input discarded");
}

}  // namespace qv
