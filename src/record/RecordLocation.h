// Where the service record lives: the file QV5713_RECORD names, else service-record.sqlite
// in the machine's application data folder (/var/lib/qv5713-upgrade; on Windows
// %ProgramData%\QV5713 Upgrade), shared by every user of the machine.
#pragma once

#include <string>

namespace qv::record {

// Names the record in place of the machine's: for tests, demos and unusual set-ups.
inline constexpr const char* kRecordVariable = "QV5713_RECORD";
inline constexpr const char* kRecordFileName = "service-record.sqlite";

// The machine's folder for the record (UTF-8); empty when the system names none.
std::string MachineRecordFolder();

// The record used when --record names none.
std::string DefaultRecordPath();

// Creates the folder of the machine's record when it is missing; empty when it is there
// now, else why not.
std::string PrepareRecordFolder(const std::string& recordPath);

}  // namespace qv::record
