// The service record of a console run: opened before the run starts, a recorder that
// follows the engine, and the warning when there is none to keep.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/GuardedFile.h"
#include "console/LaunchOptions.h"
#include "console/ConsoleView.h"
#include "record/RunRecorder.h"
#include "record/ServiceRecord.h"
#include "serial/ComPort.h"

namespace qv::app {

// The service record options ask for: --record FILE, none with --no-record, else the
// machine's (or the one QV5713_RECORD names); empty: none.
std::string RecordPath(const LaunchOptions& options);
// Whether RecordPath is the machine's own record, whose folder may be made.
bool RecordIsMachineDefault(const LaunchOptions& options);

// Why recordPath cannot be the service record: it is one of the run's other files
// (runFiles: the images, the port's device, the trace), in the words that follow the
// record's path ("is the trace file"); empty when it is none of them.
std::string RecordClash(const std::string& recordPath, const std::vector<GuardedFile>& runFiles);

// Opens the record at recordPath (empty: none is kept) and returns the recorder of the run
// on port, or nullptr when there is none: a record that is one of runFiles (RecordClash),
// cannot be opened, is not one of ours or is damaged is left as it is, said as a warning,
// and the run goes on unrecorded. kind is "upgrade" or "identify". record and port must
// outlive the recorder.
std::unique_ptr<record::RunRecorder> StartConsoleRecording(const std::string& recordPath,
                                                           const std::vector<GuardedFile>& runFiles,
                                                           bool machineDefault,
                                                           record::ServiceRecord& record,
                                                           const ComPort& port,
                                                           const std::string& imageFolder,
                                                           const std::string& kind,
                                                           ConsoleView& view);

// The line a run on port uses, as the record keeps it.
record::LineFacts LineFactsOf(const ComPort& port);

// An image as the record keeps it: its path, size and SHA-256 (size 0 and no digest when it
// cannot be read, or stop was set before it had been read through). Any thread.
std::optional<record::RecordedImage> RecordedImageOf(const std::string& imageFolder, qv::Area area,
                                                     const std::atomic<bool>& stop);

}  // namespace qv::app
