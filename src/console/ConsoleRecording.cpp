/*
 * Sets up the console's service record from the launch options. It decides which file to use and
 * whether that is the machine's default. It then opens a writer, unless the record's path is one
 * of the run's own files: an image or the device of any port. For each run, StartConsoleRecording
 * gives a recorder that later asks for the port's line facts and for each image's path, size and
 * SHA-256. Writer problems reach the view as a note when runs go elsewhere, and as a warning
 * otherwise. OpenConsoleRecord comes first, and its writer is then handed to every run.
 */
#include "console/ConsoleRecording.h"

#include <QFileInfo>

#include "console/FileDigest.h"
#include "console/RunFiles.h"
#include "image/ImageTransfer.h"
#include "image/NativePath.h"
#include "record/RecordChoice.h"
#include "record/RecordLocation.h"
#include "serial/PortMap.h"
#include "serial/UsbSerialNumber.h"

namespace qv::console {

std::string RecordPath(const LaunchOptions& options) {
  // --no-record wins over --record. The empty result is what OpenConsoleRecord reads as "no
  // record".
  if (options.noRecord) return {};
  return options.recordFile.empty() ? record::DefaultRecordPath() : options.recordFile;
}

bool RecordIsMachineDefault(const LaunchOptions& options) {
  // Only the default path without the record variable counts. --record FILE, --no-record or a set
  // variable each give false.
  return !options.noRecord && options.recordFile.empty() &&
         !qEnvironmentVariableIsSet(record::kRecordVariable);
}

record::LineFacts LineFactsOf(const serial::ComPort& port) {
  record::LineFacts line;
  // A ComNumber of 0 means the port was named by device, so line.port keeps its default.
  if (port.ComNumber() != 0) line.port = port.ComNumber();
  line.device = port.DeviceName();
  // This is looked up from the device just stored.
  line.usbSerialNumber = serial::UsbSerialNumber(line.device);
  return line;
}

std::optional<record::RecordedImage> RecordedImageOf(const std::string& imageFolder, qv::Area area,
                                                     const std::atomic<bool>& stop) {
  // Any area other than Application is read as the data image.
  const image::ImageKind kind =
      area == qv::Area::Application ? image::ImageKind::Application : image::ImageKind::Data;
  // The path in full: the record outlives the folder the utility was started in. Stored as
  // the system spells it, for whoever reads the record.
  const std::string path = image::NativePath(
      QFileInfo(QString::fromStdString(image::ImagePath(imageFolder, kind))).absoluteFilePath().toStdString());
  const std::optional<FileDigest> digest =
      DigestFile(path, [&stop] { return stop.load(std::memory_order_relaxed); });
  // A stop or an unreadable file records size 0 and an empty hash but keeps the path.
  if (!digest) return record::RecordedImage{path, 0, ""};
  return record::RecordedImage{path, digest->size, digest->sha256};
}

record::RecordRequest RecordRequestOf(const LaunchOptions& options) {
  record::RecordRequest request;
  request.path = RecordPath(options);
  // Unlike machineFolder, this ignores the record variable. With the variable set, isDefault is
  // true and machineFolder is false.
  request.isDefault = !options.noRecord && options.recordFile.empty();
  request.machineFolder = RecordIsMachineDefault(options);
  return request;
}

void SayRecordProblem(ConsoleView& view, const record::RecordProblem& problem) {
  if (problem.kind == record::RecordProblem::Kind::Elsewhere) {
    view.Note(problem.choice.Note());
  } else {
    view.ShowWarning(RecordProblemText(problem));
  }
}

std::string RecordProblemText(const record::RecordProblem& problem) {
  const std::string record = "the service record " + image::NativePath(problem.path);
  // NotInTime, and any kind not listed, falls through to the shared text below.
  switch (problem.kind) {
    case record::RecordProblem::Kind::NotKept:
      return problem.choice.Refusal() + " and this run is not recorded";
    case record::RecordProblem::Kind::Elsewhere:
      return problem.choice.Note();
    case record::RecordProblem::Kind::NotWritten:
      return record + " cannot be written (" + problem.why + "); the run goes on unrecorded";
    case record::RecordProblem::Kind::NotInTime:
      break;
  }
  return record + " cannot be written in time (another program holds it); this run's row is "
                  "left as it was last written";
}

std::string RecordClash(const std::string& recordPath, const std::vector<GuardedFile>& runFiles) {
  const GuardedFile* file = GuardedFileAt(recordPath, runFiles);
  // An empty string means no clash; otherwise the text reads, for example, "is the trace file".
  return file ? "is " + file->what : std::string();
}

namespace {

// The images and the device of every port that options may open. (The trace is opened
// before any run starts and refuses the record itself, ending the process.)
std::vector<GuardedFile> RecordedRunFiles(const LaunchOptions& options) {
  std::vector<PortChoice> choices = options.ports.choices;
  // With "all" or no choice, every port from kFirstPort to kLastPort may be opened, so each device
  // counts.
  if (options.ports.all || choices.empty()) {
    for (std::uint16_t n = serial::kFirstPort; n <= serial::kLastPort; ++n) choices.push_back({n, {}});
  }
  std::vector<GuardedFile> files = RunFiles(options.imageFolder, {});
  for (const PortChoice& choice : choices) {
    const std::string device =
        choice.number != 0 ? serial::PortDevice(choice.number).value_or(std::string()) : choice.device;
    if (!device.empty()) files.push_back({device, "the port's device"});
  }
  return files;
}

}  // namespace

std::unique_ptr<record::RecordWriter> OpenConsoleRecord(const LaunchOptions& options,
                                                        ConsoleView& view) {
  const record::RecordRequest request = RecordRequestOf(options);
  // An empty path means --no-record.
  if (request.path.empty()) return nullptr;
  // The clash is checked before the writer exists, so a clashing file is never opened. The refusal
  // fields feed choice.Refusal() in the NotKept text.
  if (const std::string clash = RecordClash(request.path, RecordedRunFiles(options)); !clash.empty()) {
    record::RecordProblem problem{record::RecordProblem::Kind::NotKept, request.path, {}, {}};
    problem.choice.refused = request.path;
    problem.choice.refusedWhy = clash;
    SayRecordProblem(view, problem);
    return nullptr;
  }
  // The callback holds view by reference, which is why view must outlive the writer.
  return std::make_unique<record::RecordWriter>(
      request, [&view](const record::RecordProblem& problem) { SayRecordProblem(view, problem); });
}

std::unique_ptr<record::RunRecorder> StartConsoleRecording(record::RecordWriter* writer,
                                                           const serial::ComPort& port,
                                                           const std::string& imageFolder,
                                                           const std::string& kind) {
  // Without a writer the run goes unrecorded.
  if (!writer) return nullptr;
  // Both callbacks run later, from the recorder. port is held by reference, while imageFolder is
  // copied, so the caller's string may go.
  auto recorder = std::make_unique<record::RunRecorder>(
      *writer, "console", [&port] { return LineFactsOf(port); },
      [imageFolder](qv::Area area, const std::atomic<bool>& stop) {
        return RecordedImageOf(imageFolder, area, stop);
      });
  recorder->SetKind(kind);
  return recorder;
}

}  // namespace qv::console
