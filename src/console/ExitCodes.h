// The exit codes of the console modes, each value named once.
#pragma once

namespace qv::console {

inline constexpr int kExitSuccess = 0;
// The run ended with a message or was cancelled; --check found a bad image.
inline constexpr int kExitRunFailed = 1;
inline constexpr int kExitNoPort = 2;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNothingToUpgrade = 3;
// --confirm: the restarted instrument did not come back with what was sent.
inline constexpr int kExitNotConfirmed = 4;
// A run stopped by signal n exits with this plus n (130 for SIGINT, 143 for SIGTERM).
inline constexpr int kExitSignalBase = 128;

constexpr int ExitCodeForSignal(int signalNumber) { return kExitSignalBase + signalNumber; }

}  // namespace qv::console
