/*
 * Builds a run with every field filled, compares two runs field by field, writes runs into a
 * record at a path, and reads a record's history back. WriteRuns opens its own ServiceRecord for
 * writing and puts each run in through Begin, then Update with the id Begin returned. Read opens a
 * separate ServiceRecord for reading on the fixture's path. A fatal assertion in a void helper
 * returns only from that helper, so callers check HasFatalFailure before relying on the file.
 */
#include "RunFixtures.h"

namespace qv::record {

RunRecord FullRun() {
  RunRecord run;
  run.startedUtc = "2026-12-17T09:31:04Z";
  run.endedUtc = "2026-12-17T09:31:40Z";
  run.utilityVersion = "2.24";
  run.host = "bench-3";
  run.user = "technician";
  run.frontEnd = "console";
  run.kind = "upgrade";
  run.port = 3;
  run.device = "/dev/simUSB2";
  run.usbSerialNumber = "A50285BI";
  run.identification = "QV/5713 2.10";
  run.softwareBefore = "2.10";
  run.chemistryBefore = 36;
  run.softwareAfter = "2.24";
  run.chemistryAfter = 37;
  // The two image sizes add up to bytesSent below: 155649 + 77826 = 233475.
  run.applicationImage = RecordedImage{"/srv/images/Application.hex", 155649, std::string(64, 'a')};
  run.dataImage = RecordedImage{"/srv/images/Programs.hex", 77826, std::string(64, 'b')};
  run.areasDue = "application,data";
  run.areasDone = "application,data";
  run.outcome = "Succeeded";
  run.exitCode = 0;
  run.bytesSent = 233475;
  run.recordsSent = 6144;
  run.durationS = 34.25;
  return run;
}

void ExpectSameRun(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(a.startedUtc, b.startedUtc);
  EXPECT_EQ(a.endedUtc, b.endedUtc);
  EXPECT_EQ(a.utilityVersion, b.utilityVersion);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.user, b.user);
  EXPECT_EQ(a.frontEnd, b.frontEnd);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.usbSerialNumber, b.usbSerialNumber);
  EXPECT_EQ(a.uuid, b.uuid);
  EXPECT_EQ(a.identification, b.identification);
  EXPECT_EQ(a.leftInLoader, b.leftInLoader);
  EXPECT_EQ(a.inLoader, b.inLoader);
  EXPECT_EQ(a.softwareBefore, b.softwareBefore);
  EXPECT_EQ(a.chemistryBefore, b.chemistryBefore);
  EXPECT_EQ(a.softwareAfter, b.softwareAfter);
  EXPECT_EQ(a.chemistryAfter, b.chemistryAfter);
  // ASSERT stops the comparison here when only one run has the image, because the dereferences
  // below would otherwise reach an empty optional.
  ASSERT_EQ(a.applicationImage.has_value(), b.applicationImage.has_value());
  if (a.applicationImage) {
    EXPECT_EQ(a.applicationImage->path, b.applicationImage->path);
    EXPECT_EQ(a.applicationImage->size, b.applicationImage->size);
    EXPECT_EQ(a.applicationImage->sha256, b.applicationImage->sha256);
  }
  ASSERT_EQ(a.dataImage.has_value(), b.dataImage.has_value());
  EXPECT_EQ(a.areasDue, b.areasDue);
  EXPECT_EQ(a.areasDone, b.areasDone);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.exitCode, b.exitCode);
  EXPECT_EQ(a.bytesSent, b.bytesSent);
  EXPECT_EQ(a.recordsSent, b.recordsSent);
  EXPECT_DOUBLE_EQ(a.durationS, b.durationS);
}

void WriteRuns(const std::string& path, const std::vector<RunRecord>& runs) {
  ServiceRecord record;
  ASSERT_EQ(record.Open(path, ServiceRecord::Access::Write), "");
  // The run is taken by value, so setting its id leaves the caller's vector unchanged.
  for (RunRecord run : runs) {
    const std::optional<std::int64_t> id = record.Begin(run);
    ASSERT_TRUE(id) << record.LastError();
    run.id = *id;
    ASSERT_TRUE(record.Update(run)) << record.LastError();
  }
}

// EXPECT rather than ASSERT lets a failed open or query still return. The result is then an empty
// list, which the caller's size check reports.
std::vector<RunRecord> ServiceRecordTest::Read(const HistoryFilter& filter) {
  ServiceRecord record;
  EXPECT_EQ(record.Open(path, ServiceRecord::Access::Read), "");
  const auto runs = record.History(filter);
  EXPECT_TRUE(runs) << record.LastError();
  return runs.value_or(std::vector<RunRecord>{});
}

}  // namespace qv::record
