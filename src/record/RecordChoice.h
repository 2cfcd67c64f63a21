// The record a run is written to: the one asked for, and when that is the default record
// (the machine's, or the one QV5713_RECORD names) and cannot be written by this user, the
// user's own. A machine where another user made the record, or where the machine's folder
// cannot be made, keeps every technician's runs all the same.
#pragma once

#include <string>

#include "record/ServiceRecord.h"

namespace qv::record {

struct RecordChoice {
  // The record open for writing; empty: none, the run is not recorded.
  std::string path;
  // The record asked for and why it was not taken; empty when it was.
  std::string refused;
  std::string refusedWhy;
  // The user's record when it was tried and not taken either, and why.
  std::string userRefused;
  std::string userRefusedWhy;
  // The record asked for was held by another writer's lock for longer than the busy time-out:
  // it may be tried again, and the user's own was not tried.
  bool busy = false;

  // With a record open in place of the one asked for: "the service record X <why>; this
  // run is recorded in Y". Empty otherwise.
  std::string Note() const;
  // With none open: "the service record X <why>; it is left as it is" (both records when
  // the user's was tried too). Empty otherwise.
  std::string Refusal() const;
};

// Opens the record at path into record, for writing. isDefault: path is the default record,
// which falls back to UserRecordPath(); machineFolder: its folder is the machine's, made
// for every user when it is missing. path empty: none is opened.
// Each statement waits up to busyTimeout for another writer's lock.
RecordChoice OpenRunRecord(ServiceRecord& record, const std::string& path, bool isDefault,
                           bool machineFolder,
                           std::chrono::milliseconds busyTimeout = kBusyTimeout);

}  // namespace qv::record
