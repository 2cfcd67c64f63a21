// One run of the utility as the service record keeps it: which instrument, when, by whom,
// from which version to which, with which files, and how it ended. Plain values; the
// database that holds them is ServiceRecord.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::record {

// The outcome of a run that has started and not ended (or never will: power loss, kill -9).
inline constexpr const char* kOutcomeRunning = "running";

// An image that a run sends: where it was read, its size and SHA-256.
struct RecordedImage {
  std::string path;
  std::int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct RunRecord {
  std::int64_t id = 0;  // given by the database
  // The run's own name, unique across every record and machine: "3f2b...-..." (a UUID).
  std::string uuid;
  std::string startedUtc;  // ISO 8601, "2026-12-17T09:31:04Z"
  std::string endedUtc;    // empty while the run is on
  std::string utilityVersion;
  std::string host;
  std::string user;
  std::string frontEnd;  // "window" or "console"
  std::string kind;      // "upgrade" or "identify"
  std::optional<int> port;  // 1..8; nothing when a device was named outright
  std::string device;
  std::string usbSerialNumber;
  // The identification reply as received, byte for byte, without its line end.
  std::string identification;
  bool inLoader = false;  // the loader answered the first question
  // Versions as written ("2.10"); empty when not known.
  std::string softwareBefore;
  std::optional<int> chemistryBefore;
  std::string softwareAfter;
  std::optional<int> chemistryAfter;
  std::optional<RecordedImage> applicationImage;
  std::optional<RecordedImage> dataImage;
  // "application", "data", "application,data" or empty.
  std::string areasDue;
  std::string areasDone;
  std::string outcome = kOutcomeRunning;
  std::optional<int> exitCode;  // console runs only
  // The run left the instrument waiting in its loader; nothing while it goes on, and in
  // rows of a record from before it was kept.
  std::optional<bool> leftInLoader;
  std::int64_t bytesSent = 0;
  std::int64_t recordsSent = 0;
  double durationS = 0;
};

}  // namespace qv::record
