// Where the service record lives: the file QV5713_RECORD names, else service-record.sqlite
// in the machine's application data folder (/var/lib/qv5713-upgrade; on Windows
// %ProgramData%\QV5713 Upgrade), shared by every user of the machine. A run that cannot be
// written there goes to the user's own record.
#pragma once

#include <string>

namespace qv::record {

// Names the record in place of the machine's: for tests, demos and unusual set-ups.
inline constexpr const char* kRecordVariable = "QV5713_RECORD";
inline constexpr const char* kRecordFileName = "service-record.sqlite";
// Windows: the folder of the utility's data in %ProgramData% (the machine's record, the
// installed copy's images) and in %LOCALAPPDATA% (the user's record).
inline constexpr const char* kWindowsDataFolder = "QV5713 Upgrade";

// The machine's folder for the record (UTF-8); empty when the system names none.
std::string MachineRecordFolder();

// The record QV5713_RECORD names, as the system passed it (POSIX: its bytes, which may not
// be UTF-8; Windows: UTF-8); empty when the variable is not set.
std::string RecordVariable();
// The user's own folder for the record (UTF-8): qv5713-upgrade in the XDG data folder
// ($XDG_DATA_HOME, else ~/.local/share); on Windows %LOCALAPPDATA%\QV5713 Upgrade. Empty
// when the system names none.
std::string UserRecordFolder();

// The record used when --record names none.
std::string DefaultRecordPath();
// The user's own record, for the runs the default record cannot take; empty when none.
std::string UserRecordPath();

// Creates the folder of the record when it is missing, writable by every user of the
// machine when it is the machine's own (machineFolder); empty when it is there now, else
// why not.
std::string PrepareRecordFolder(const std::string& recordPath, bool machineFolder);

}  // namespace qv::record
