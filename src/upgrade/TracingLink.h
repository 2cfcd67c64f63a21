// A SerialLink that passes everything through and writes each burst of bytes sent or
// received to a trace, with a timestamp, as hex and printable text. For field diagnosis
// only: the utility writes nothing unless asked to.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "upgrade/SerialLink.h"

namespace qv {

class TracingLink : public SerialLink {
 public:
  TracingLink(SerialLink& inner, std::ostream& out);
  ~TracingLink() override;
  TracingLink(const TracingLink&) = delete;
  TracingLink& operator=(const TracingLink&) = delete;

  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override { return inner_.InCount(); }
  std::size_t ReadWaiting() override { return inner_.ReadWaiting(); }
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;
  std::uint64_t QueuedCount() const override { return inner_.QueuedCount(); }
  std::uint64_t AcceptedCount() const override { return inner_.AcceptedCount(); }

  // Writes the burst being collected, if any.
  void Flush();
  // A write to the trace failed (a full disk): from then on the trace is left alone and
  // the bytes still pass through. The caller says so once and closes the trace.
  bool Failed() const { return failed_; }

 private:
  enum class Direction { None, Sent, Received };
  void Collect(Direction direction, std::string_view bytes);
  void WriteNote(std::string_view note);
  // Flushes out_ and notes a failure.
  void Commit();
  double Seconds() const;

  SerialLink& inner_;
  std::ostream& out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Direction direction_ = Direction::None;
  double burstTime_ = 0;
  std::string burst_;
  bool failed_ = false;
};

// One trace line: "  12.345678 TX  0D 0A  |..|".
std::string FormatTraceLine(double seconds, bool sent, std::string_view bytes);

}  // namespace qv
