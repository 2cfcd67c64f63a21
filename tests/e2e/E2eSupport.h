// What the end-to-end tests share: a scratch folder per test, sample images with what the
// instrument must receive of them, the simulator on a pseudo-terminal, and runs of the real
// utility with every port variable pointed somewhere harmless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Files.h"
#include "PortEnvironment.h"
#include "PseudoTerminal.h"
#include "ImageText.h"
#include "ScratchFolder.h"
#include "SimulatorProcess.h"

namespace qv::e2e {

using namespace std::chrono_literals;

// The programs under test, as built.
inline const std::string kSimulator = QV_E2E_SIMULATOR;
inline const std::string kUtility = QV_E2E_UTILITY;
inline const std::string kImageMaker = QV_E2E_IMAGE_MAKER;

using test::Capture;
using test::ChildProcess;
using test::Clock;
using test::Exited;
using test::ExitStatus;
using test::JoinLines;
using test::Lines;
using test::ReadFile;
using test::S3Lines;
using test::ScratchFolder;
using test::WaitFor;
using test::WriteFile;

// QV5713_PORT_1 set to port1 (or to nowhere when empty), ports 2 to 8 to paths in folder
// that do not exist.
inline std::map<std::string, std::string> PortEnvironment(const ScratchFolder& folder,
                                                           const std::string& port1) {
  return test::PortEnvironment(folder.Path(), port1);
}

// Writes a sample image with qv5713-mkimage; kind is "app" or "data", recordBytes the data
// bytes per record (0: the tool's own choice). Fails the test (and returns false) when the
// tool fails.
bool MakeImage(const std::string& kind, const std::string& path, std::size_t size,
               std::uint64_t seed, int sections = 1, int recordBytes = 0);
// Both images into folder: an application of 128 KiB and data of 64 KiB in two sections.
bool MakeImages(const ScratchFolder& folder);

// What the instrument must receive of an image file, worked out from its text here rather
// than by the utility's own reader: each S3 line as the bytes of its hex pairs from the
// count through the checksum, each S7 line as one zero byte. The application image ends at
// its first S7 line.
std::string ExpectedFrames(const std::string& imageText, bool application);

// The SHA-256 of a file as sha256sum gives it: 64 hex digits.
std::string Sha256Of(const std::string& path);

// The summary line of qv5713-upgrade --check for a good image, worked out from its text
// (and its SHA-256 from sha256sum).
// shownPath: the path as the check shows it, when that is not path itself (escaped bytes).
std::string CheckSummary(const std::string& path, const std::string& imageText,
                         const std::string& shownPath = {});

// Why no pseudo-terminal can be had here; empty when one can.
inline std::string PseudoTerminalUnavailable() { return test::PseudoTerminalProblem(); }

// A pseudo-terminal of the test's own with nothing behind it: the utility gets the slave,
// the test reads what the utility sends on the master.
class SilentLine {
 public:
  SilentLine();
  const std::string& Error() const { return error_; }
  const std::string& Slave() const { return slave_; }
  Capture& Sent() { return master_; }

 private:
  Capture master_;
  std::string slave_;
  std::string error_;
};

// qv5713-sim as built, behind the link folder/port1 (tests/support/SimulatorProcess.h).
class Simulator : public test::SimulatorProcess {
 public:
  Simulator(const ScratchFolder& folder, const std::vector<std::string>& options,
            Trace trace = Trace::On)
      : SimulatorProcess(kSimulator, folder.Path(), options, trace) {}
};

struct RunResult {
  std::optional<ExitStatus> status;  // nullopt: it overran its deadline and was killed
  std::string out;
  std::string err;
};

// Runs qv5713-upgrade with the arguments and the port environment to completion, killing
// it after timeout.
RunResult RunUtility(const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     Clock::duration timeout);
// The same with stdout on a pseudo-terminal of the test's own: out is what that terminal
// received (its line discipline writes each "\n" as "\r\n").
RunResult RunUtilityOnTerminal(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               Clock::duration timeout);

// The status lines of the utility's stdout, one per line: without the port line ("Port 1:
// ..."), the identity line ("Instrument: ..."), the plain progress lines (two spaces in) and the summary ("Sent: ...").
std::string StatusOnly(const std::string& out);
// The last status line of stdout.
std::string LastStatus(const std::string& out);

// What the utility prints on stdout for the steps of a run, one status per line.
inline const std::vector<std::string> kFullRunStatus = {
    "Checking for instrument...",   "Checking instrument model...",
    "Checking chemistry set...",    "Switching to program mode...",
    "Erasing instrument software...", "Upgrading instrument software...",
    "Verifying checksum...",        "Erasing old chemistries...",
    "Upgrading chemistries...",     "Reseting the instrument...",
    "Programming successful!"};

// The no-connection message as the headless utility writes it: each of its lines a
// warning, the blank one left out.
inline const std::string kNoConnectionWarning =
    "warning: No connection to instrument.\n"
    "note: 1. Check instrument power.\n"
    "note: 2. Check cable and port connections.\n"
    "note: 3. Check instrument serial port settings.\n"
    "note: 4. Try again.\n";

// A damage done to the images, and the message the utility gives for it.
struct ImageDamage {
  const char* name;
  bool application;  // which image is damaged; the other is left good
  // Rewrites the image's text; nullopt removes the file.
  std::optional<std::string> (*damage)(const std::string& text);
  // The message for path, the damaged image's full name.
  std::string (*message)(const std::string& path);
  // The note of --check on where and why, given path and the image's text before damage.
  std::string (*note)(const std::string& path, const std::string& original);
};
inline void PrintTo(const ImageDamage& damage, std::ostream* out) { *out << damage.name; }
extern const std::vector<ImageDamage> kImageDamages;

// The name of a table's case in the test's name.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace qv::e2e
