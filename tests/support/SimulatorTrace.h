// Readings of qv5713-sim's trace (--log): the commands it took, the frames it received and
// what it found wrong with them.
#pragma once

#include <string>
#include <vector>

namespace qv::test {

// The host commands the instrument took ("AE", "$LDR" ...), in order.
std::vector<std::string> TracedCommands(const std::string& trace);
// Record frames received, end bytes not counted.
int TracedFrameCount(const std::string& trace);
// The frames the instrument rejected (bad count or checksum, as a frame with bytes missing
// is) and the frames cut short: their trace lines.
std::vector<std::string> FrameProblems(const std::string& trace);
// The frames of the trace, each as the upper-case hex of its first bytes as the trace
// quotes it ("frame N: 2500010000..."), in order.
std::vector<std::string> TracedFrameHeads(const std::string& trace);
// The heads TracedFrameHeads would show for the S3 records of the images, in order.
std::vector<std::string> ExpectedFrameHeads(const std::vector<std::string>& images);

}  // namespace qv::test
