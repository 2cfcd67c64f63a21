// What the fault tests and the soak program need around the real binaries: small sample
// images, the simulator on its pseudo-terminal (tests/support), and a reading of its trace.
// Linux only, like the simulator.
#pragma once

#include <cstdint>
#include <string>

#include "ChildProcess.h"
#include "Files.h"
#include "ImageText.h"
#include "PseudoTerminal.h"
#include "ScratchFolder.h"
#include "SimulatorProcess.h"
#include "SimulatorTrace.h"

namespace qv::faults {

using test::ChildProcess;
using test::Clock;
using test::CodeOf;
using test::ExpectedFrameHeads;
using test::FirstRecords;
using test::FrameProblems;
using test::PseudoTerminalProblem;
using test::ReadFile;
using test::S3Lines;
using test::ScratchFolder;
using test::TracedFrameHeads;
using test::WriteFile;
using Simulator = test::SimulatorProcess;

// Small images, so that a whole upgrade takes well under a second on the pseudo-terminal:
// the application of 64 records of 32 bytes, the data of two sections of 16 records each.
std::string SmallApplicationImage(std::uint64_t seed = 11);
std::string SmallDataImage(std::uint64_t seed = 12);
// Writes "Application.hex" and "Programs.hex" into folder.
void WriteImages(const std::string& folder, const std::string& application,
                 const std::string& data);

}  // namespace qv::faults
