// The service record of a console run: opened before the run starts, a recorder that
// follows the engine, and the warning when there is none to keep.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/ConsoleView.h"
#include "console/GuardedFile.h"
#include "console/LaunchOptions.h"
#include "record/RunRecorder.h"
#include "record/RecordWriter.h"
#include "serial/ComPort.h"

namespace qv::console {

// The service record options ask for: --record FILE, none with --no-record, else the
// machine's (or the one QV5713_RECORD names); empty: none.
std::string RecordPath(const LaunchOptions& options);
// Whether RecordPath is the machine's own record, whose folder may be made.
bool RecordIsMachineDefault(const LaunchOptions& options);

// How long the end of a console run waits for its row to be written before it says so and
// goes on; after a stop, much less, so that the process ends within a second.
inline constexpr std::chrono::milliseconds kRecordPatience{5000};
inline constexpr std::chrono::milliseconds kRecordPatienceAfterStop{300};

// Why recordPath cannot be the service record: it is one of the run's other files
// (runFiles: the images, the ports' devices, the trace), in the words that follow the
// record's path ("is the trace file"); empty when it is none of them.
std::string RecordClash(const std::string& recordPath, const std::vector<GuardedFile>& runFiles);

// The record options ask for (RecordPath), whether it is the default one (which falls back
// to the user's own), and whether its folder is the machine's.
record::RecordRequest RecordRequestOf(const LaunchOptions& options);

// The writer of the record options ask for, or nullptr when none is kept. A record that is
// one of the run's other files (RecordClash: the images, the device of any port the options
// may open) is left as it is, said on view as a warning. The record is opened
// on the writer's own thread: one that cannot be opened, is not one of ours or is damaged
// is left as it is, said on view as a warning, and the runs go on unrecorded; a
// default record refused so sends the runs to the user's own, and a note says where. view
// must outlive the writer.
std::unique_ptr<record::RecordWriter> OpenConsoleRecord(const LaunchOptions& options,
                                                        ConsoleView& view);

// A problem of the record as the console says it: a note for runs kept elsewhere, a warning
// otherwise (the text after "warning: " or "note: ").
std::string RecordProblemText(const record::RecordProblem& problem);
void SayRecordProblem(ConsoleView& view, const record::RecordProblem& problem);

// The recorder of a run on port, or nullptr without a writer. kind is "upgrade" or
// "identify". writer and port must outlive the recorder.
std::unique_ptr<record::RunRecorder> StartConsoleRecording(record::RecordWriter* writer,
                                                           const serial::ComPort& port,
                                                           const std::string& imageFolder,
                                                           const std::string& kind);

// The line a run on port uses, as the record keeps it.
record::LineFacts LineFactsOf(const serial::ComPort& port);

// An image as the record keeps it: its path, size and SHA-256 (size 0 and no digest when it
// cannot be read, or stop was set before it had been read through). Any thread.
std::optional<record::RecordedImage> RecordedImageOf(const std::string& imageFolder, qv::Area area,
                                                     const std::atomic<bool>& stop);

}  // namespace qv::console
