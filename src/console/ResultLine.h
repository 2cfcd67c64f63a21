// The result object that ends every console mode under --json: how it ended, its exit
// code, and what the mode has to say of it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace qv::console {

// Image bytes and records sent to each area.
struct SentTotals {
  std::int64_t applicationBytes = 0;
  std::uint64_t applicationRecords = 0;
  std::int64_t dataBytes = 0;
  std::uint64_t dataRecords = 0;
  std::int64_t Bytes() const { return applicationBytes + dataBytes; }
};

struct RunResult {
  // One of several runs: its port as JSON (a number, or the device as a string).
  std::string portJson;
  std::string outcome;  // "Succeeded", "NoPort", "BadArguments", "ImagesGood", ...
  int exitCode = 0;
  // The signal that stopped the run.
  std::optional<int> signal;
  // All bytes sent ("bytes_sent"), then each area's bytes and records.
  std::optional<std::int64_t> bytesSent;
  std::optional<SentTotals> areas;
  // How long the mode took ("duration_s").
  std::optional<double> seconds;
};

// {"event":"result",...} with the fields of result in one fixed order, without a line end.
std::string ResultJson(const RunResult& result);

// ResultJson as a line on out, flushed.
void WriteResult(std::ostream& out, const RunResult& result);

}  // namespace qv::console
