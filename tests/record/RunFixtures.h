// Runs to keep and read back, and a scratch record for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "record/ServiceRecord.h"

namespace qv::record {

// A finished upgrade with every field set.
RunRecord FullRun();

// Every field of a equals b's.
void ExpectSameRun(const RunRecord& a, const RunRecord& b);

// A record at path holding runs, closed again.
void WriteRuns(const std::string& path, const std::vector<RunRecord>& runs);

class ServiceRecordTest : public ::testing::Test {
 protected:
  // The runs the record at path holds, newest first.
  std::vector<RunRecord> Read(const HistoryFilter& filter = {});

  test::ScratchFolder folder{"record"};
  std::string path = folder / "record.sqlite";
};

}  // namespace qv::record
