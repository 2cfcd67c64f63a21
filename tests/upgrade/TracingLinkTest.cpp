/*
 * Checks a link wrapper that passes every byte to an inner FakeLink unchanged while writing a
 * trace. Each burst of sent or received bytes becomes one line of hex and dot-masked text after a
 * 12-character stamp, and discarded input gets a line of its own. Received bytes are gathered
 * until none are waiting. Errors of the inner link reach the caller with nothing traced. A trace
 * stream that refuses writes marks the link Failed and is not written again, while the bytes still
 * go out.
 */
#include "upgrade/TracingLink.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "EngineFixture.h"

namespace qv::test {
namespace {

// The trace lines without their timestamps.
std::vector<std::string> Lines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  // Each line needs at least 12 characters; the first 12, the stamp, are dropped, so the expected
  // lines begin with the space before TX or RX.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(12));
  return lines;
}

TEST(TracingLink, WritesEachBurstOnceWithHexAndText) {
  FakeLink inner;
  std::ostringstream trace;
  {
    // The block ends the link's life before the trace and the sent bytes are checked.
    TracingLink link(inner, trace);
    link.PutString("IID\r\n");
    inner.input = {'O', 'K', '\r', '\n'};
    for (int i = 0; i < 4; ++i) link.GetChar();
    // Ten bytes put one at a time still make a single TX line, and it comes before the discard
    // line.
    for (const char c : kS3Frame) link.PutChar(static_cast<std::uint8_t>(c));
    link.FlushInBuffer();
  }
  EXPECT_EQ(inner.sent, "IID\r\n" + kS3Frame) << "everything passes through unchanged";
  const std::vector<std::string> expected = {
      " TX  49 49 44 0D 0A  |IID..|",
      " RX  4F 4B 0D 0A  |OK..|",
      " TX  09 00 01 00 00 01 02 03 04 EB  |..........|",
      " -- input discarded",
  };
  EXPECT_EQ(Lines(trace.str()), expected);
}

TEST(TracingLink, ABatchEndsWhereTheWaitingBytesEnd) {
  FakeLink inner;
  std::ostringstream trace;
  TracingLink link(inner, trace);
  inner.input = {'?', '\r', '\n'};
  link.GetChar();
  // After the first read two of the three bytes are still waiting, so the RX line is held back
  // until the third read empties the input.
  EXPECT_EQ(trace.str(), "") << "mid-batch nothing is written yet";
  link.GetChar();
  link.GetChar();
  EXPECT_EQ(Lines(trace.str()), std::vector<std::string>{" RX  3F 0D 0A  |?..|"});
}

TEST(TracingLink, FailuresOfTheLinkStillReachTheCaller) {
  FakeLink inner;
  inner.open = false;
  std::ostringstream trace;
  TracingLink link(inner, trace);
  EXPECT_THROW(link.PutString("\r\n"), SerialError);
  EXPECT_THROW(link.GetChar(), SerialError);
  link.Flush();
  EXPECT_EQ(trace.str(), "") << "bytes that did not go out are not traced";
}

// A disk that fills up after `room` bytes: the rest of a write is refused.
class FullDisk final : public std::streambuf {
 public:
  // With no put area set, every character reaches overflow, so refusals is exact: once room_ bytes
  // are stored, each further one returns eof and the ostream fails.
  explicit FullDisk(std::size_t room) : room_(room) {}
  std::string written;
  int refusals = 0;

 protected:
  int_type overflow(int_type c) override {
    if (written.size() >= room_) {
      ++refusals;
      return traits_type::eof();
    }
    written.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::size_t room_;
};

TEST(TracingLink, AFullTraceIsLeftAloneAndTheBytesStillGoOut) {
  FakeLink inner;
  // The first line is 41 bytes: 12 of stamp, 28 of text, a newline. The second, for six bytes,
  // needs 45, so only 19 of it fit before byte 60 and the rest is refused.
  FullDisk disk(60);  // room for the first line (41 bytes), not the second
  std::ostream trace(&disk);
  TracingLink link(inner, trace);
  link.PutString("IID\r\n");
  EXPECT_FALSE(link.Failed());
  link.PutString("$PID\r\n");
  EXPECT_TRUE(link.Failed()) << "the second line did not fit";
  const int refusalsAtFailure = disk.refusals;
  for (const char c : kS3Frame) link.PutChar(static_cast<std::uint8_t>(c));
  link.FlushOutBuffer();
  link.Flush();
  EXPECT_EQ(inner.sent, "IID\r\n$PID\r\n" + kS3Frame) << "the link goes on";
  EXPECT_EQ(disk.refusals, refusalsAtFailure) << "nothing more is tried on a failed trace";
  EXPECT_EQ(disk.written.size(), 60u) << "the second line is cut where the disk filled";
}

}  // namespace
}  // namespace qv::test
