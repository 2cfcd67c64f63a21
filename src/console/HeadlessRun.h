// The headless front end: one upgrade run on the same engine as the window, status on
// stdout, messages on stderr, the outcome in the exit code. Needs a QCoreApplication.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "serial/ComPort.h"
#include "app/LaunchOptions.h"
#include "image/ImageTransfer.h"
#include "upgrade/RunOutcome.h"

namespace qv::app {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitNoPort = 2;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNothingToUpgrade = 3;
// --confirm: the restarted instrument did not come back with what was sent.
inline constexpr int kExitNotConfirmed = 4;

struct HeadlessOptions {
  // Without a number or a device, ports 1..8 are probed as the window does at start-up.
  std::optional<std::uint16_t> port;
  // A device named outright, in place of a number.
  std::string device;
  std::string imageFolder;
  // Empty: no trace.
  std::string traceFile;
  // --identify: identification only.
  bool identifyOnly = false;
  bool json = false;
  Verbosity verbosity = Verbosity::Normal;
  // The service record to keep; empty: none.
  std::string recordFile;
  // recordFile is the machine's own: its folder is made when missing.
  bool recordIsMachineDefault = false;
  // After a successful upgrade, ask the restarted instrument again for at most this long.
  std::optional<std::chrono::seconds> confirm;
};

// The exit code of a run that ended with outcome: 0 when it succeeded (or, identifying
// only, found its instrument), 3 when the instrument needs no upgrade, 1 otherwise.
int ExitCodeFor(qv::RunOutcome outcome);

// Opens the port, runs one upgrade as if Start had been clicked, and returns the exit code:
// ExitCodeFor the run's outcome (a serial error that leaves a handler ends the run as
// SerialError), 2 when no port could be opened or the trace file is refused, 128 + n when
// signal n stopped it; with confirm, 4 when the restarted instrument did not confirm the
// upgrade. Once a stop has arrived (SignalBridge::StopFlag), no reply and no
// tick is handled any more.
int RunHeadless(const HeadlessOptions& options, ComPort& port, std::ostream& out,
                std::ostream& err, bool drawProgress);

// "port 3 (/dev/ttyUSB0)", or the device alone when it was named outright.
std::string PortName(const ComPort& port);
// The same for port n before it is opened.
std::string PortName(std::uint16_t n);

// "path, line 12: the checksum does not match": where and why the check refused an image.
std::string ImageFaultNote(const std::string& path, const image::ImageCheckResult& result);

// Checks both images as an upgrade would and prints what it found (with json as JSON Lines,
// ending in a result object; quiet: only the problems); 0 when both would be accepted, 1
// otherwise. Opens no port.
int RunImageCheck(const std::string& imageFolder, std::ostream& out, std::ostream& err,
                  bool json = false, bool quiet = false);

}  // namespace qv::app
