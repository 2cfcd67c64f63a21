#include "console/ConsoleRecording.h"

#include <QFileInfo>

#include "console/FileDigest.h"
#include "image/ImageTransfer.h"
#include "record/RecordLocation.h"
#include "serial/UsbSerialNumber.h"

namespace qv::app {

std::string RecordPath(const LaunchOptions& options) {
  if (options.noRecord) return {};
  return options.recordFile.empty() ? record::DefaultRecordPath() : options.recordFile;
}

bool RecordIsMachineDefault(const LaunchOptions& options) {
  return !options.noRecord && options.recordFile.empty() &&
         !qEnvironmentVariableIsSet(record::kRecordVariable);
}

record::LineFacts LineFactsOf(const ComPort& port) {
  record::LineFacts line;
  if (port.ComNumber() != 0) line.port = port.ComNumber();
  line.device = port.DeviceName();
  line.usbSerialNumber = UsbSerialNumber(line.device);
  return line;
}

std::optional<record::RecordedImage> RecordedImageOf(const std::string& imageFolder, qv::Area area,
                                                     const std::atomic<bool>& stop) {
  const image::ImageKind kind =
      area == qv::Area::Application ? image::ImageKind::Application : image::ImageKind::Data;
  // The path in full: the record outlives the folder the utility was started in.
  const std::string path =
      QFileInfo(QString::fromStdString(image::ImagePath(imageFolder, kind))).absoluteFilePath().toStdString();
  const std::optional<FileDigest> digest =
      DigestFile(path, [&stop] { return stop.load(std::memory_order_relaxed); });
  if (!digest) return record::RecordedImage{path, 0, ""};
  return record::RecordedImage{path, digest->size, digest->sha256};
}

std::string RecordClash(const std::string& recordPath, const std::vector<GuardedFile>& runFiles) {
  const GuardedFile* file = GuardedFileAt(recordPath, runFiles);
  return file ? "is " + file->what : std::string();
}

std::unique_ptr<record::RunRecorder> StartConsoleRecording(const std::string& recordPath,
                                                           const std::vector<GuardedFile>& runFiles,
                                                           bool machineDefault,
                                                           record::ServiceRecord& record,
                                                           const ComPort& port,
                                                           const std::string& imageFolder,
                                                           const std::string& kind,
                                                           ConsoleView& view) {
  if (recordPath.empty()) return nullptr;
  std::string why = RecordClash(recordPath, runFiles);
  if (why.empty() && machineDefault) why = record::PrepareRecordFolder(recordPath);
  if (why.empty()) why = record.Open(recordPath, record::ServiceRecord::Access::Write);
  if (!why.empty()) {
    view.ShowWarning("the service record " + recordPath + " " + why +
                     "; it is left as it is and this run is not recorded");
    return nullptr;
  }
  auto recorder = std::make_unique<record::RunRecorder>(
      record, "console", [&port] { return LineFactsOf(port); },
      [imageFolder](qv::Area area, const std::atomic<bool>& stop) {
        return RecordedImageOf(imageFolder, area, stop);
      },
      [&view](const std::string& text) { view.ShowWarning(text); });
  recorder->SetKind(kind);
  return recorder;
}

}  // namespace qv::app
