// What the fault tests and the soak program need around the real binaries: sample images,
// the simulator on its pseudo-terminal, and a reading of the simulator's trace. Linux only,
// like the simulator.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "PseudoTerminal.h"
#include "ScratchFolder.h"

namespace qv::faults {

using test::ChildProcess;
using test::Clock;
using test::CodeOf;
using test::PseudoTerminalProblem;
using test::ReadFile;
using test::ScratchFolder;
using test::WriteFile;

// Small images, so that a whole upgrade takes well under a second on the pseudo-terminal:
// the application of 64 records of 32 bytes, the data of two sections of 16 records each.
std::string SmallApplicationImage(std::uint64_t seed = 11);
std::string SmallDataImage(std::uint64_t seed = 12);
// Writes "Application.hex" and "Programs.hex" into folder.
void WriteImages(const std::string& folder, const std::string& application,
                 const std::string& data);

// The complete lines of an image text (those that end in CR LF), each with its CR LF.
std::vector<std::string> ImageLines(const std::string& image);
// The S3 lines of an image, each with its CR LF, as the simulator writes what it received.
std::string S3Lines(const std::string& image);
// The image cut to its S0 line and its first `records` S3 lines, then its first S7 line
// when withEnd: a shorter image that is still valid when withEnd is set.
std::string FirstRecords(const std::string& image, std::size_t records, bool withEnd);

// qv5713-sim on a pseudo-terminal linked at folder/port, its trace (--log) in
// folder/sim.log and what it received in folder/received.
class Simulator {
 public:
  Simulator(const std::string& simulator, const std::string& folder,
            const std::vector<std::string>& options);

  // Empty once the device is there; what went wrong otherwise.
  const std::string& StartError() const { return startError_; }
  const std::string& Link() const { return link_; }
  ChildProcess& Process() { return *child_; }

  // SIGTERM, then the exit code (nothing if it did not end within a few seconds).
  std::optional<int> Stop();
  std::string Trace() const;
  // The S3 lines the instrument received of an image ("application" or "data"); empty
  // when it wrote none.
  std::string Received(const std::string& area) const;
  void ForgetReceived() const;

 private:
  std::string folder_;
  std::string link_;
  std::string startError_;
  std::unique_ptr<ChildProcess> child_;
};

// What the simulator's trace says went wrong with the frames it received: frames it
// rejected (bad count or checksum, as a frame with bytes missing is) and frames cut short.
std::vector<std::string> FrameProblems(const std::string& trace);
// The frames of the trace, each as the upper-case hex of its first bytes as the trace
// quotes it ("frame N: 2500010000..."), in order.
std::vector<std::string> TracedFrameHeads(const std::string& trace);
// The heads TracedFrameHeads would show for the S3 records of the images, in order.
std::vector<std::string> ExpectedFrameHeads(const std::vector<std::string>& images);

}  // namespace qv::faults
