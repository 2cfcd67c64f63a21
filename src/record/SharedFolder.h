// The machine's record folder, which every user of the machine writes to, and the record's
// files in it. On POSIX the folder is set-group-ID and group-writable, given to the group
// that may use serial ports; on Windows it carries an inheritable entry that lets Users
// modify what is in it.
#pragma once

#include <string>

namespace qv::record {

// Makes folder (and the folders above it) and opens it to every user of the machine;
// false when it cannot be made. Sharing the system refuses (a process that may not give
// the folder to the group) leaves the folder its maker's: other users then record their
// runs in their own records.
bool MakeSharedFolder(const std::string& folder);

// Gives the record at path, and SQLite's -wal and -shm beside it, read and write for the
// group when their folder is set-group-ID and group-writable, whatever the umask was when
// they were made. SQLite makes -wal and -shm with the record's own permissions, so the
// record's are set before it makes them. A file the process may not change, or a symbolic
// link, is left as it is. Windows: nothing, the files inherit the folder's entries.
void ShareRecordFiles(const std::string& path);

// Whether the file at path exists and this process may not open it for writing: asked of
// the system by opening it, so that access control lists and a read-only file system count.
bool ReadOnlyForThisUser(const std::string& path);

}  // namespace qv::record
