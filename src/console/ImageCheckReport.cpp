/*
 * Vets the application image and then the data image as an upgrade would, and reports each one on
 * the given streams as human lines or as JSON Lines. RunImageCheck builds a stop test from the
 * signal atomic and passes it to ReportImage for each image. A stop during the first image skips
 * the second. Each report warns and notes the fault on err when an image is refused, warns when it
 * has no records, and adds a SHA-256 digest when one could be computed. Under json the run ends
 * with a result object.
 */
#include "console/ImageCheckReport.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>

#include "console/ConsoleOutcome.h"
#include "console/ConsoleSink.h"
#include "console/ConsoleTexts.h"
#include "console/ConsoleView.h"
#include "console/ExitCodes.h"
#include "console/FileDigest.h"
#include "console/JsonLine.h"
#include "console/ResultLine.h"
#include "console/ShownText.h"
#include "upgrade/Advice.h"

namespace qv::console {

// Both overloads wrap ImageRefusedLine, so a refusal found by the check is worded the same way as
// the refusal an upgrade gives.
std::string ImageFaultNote(const std::string& path, image::ImageFault fault, std::uint64_t line) {
  return ImageRefusedLine(path, fault, line);
}

std::string NoDataRecordsWarning(const std::string& path) {
  return path + " holds no data records: an upgrade from it erases the area and writes nothing";
}

std::string ImageFaultNote(const std::string& path, const image::ImageCheckResult& result) {
  return ImageFaultNote(path, result.fault, result.faultLine);
}

namespace {

// What ReportImage gives for a check that a signal stopped.
constexpr int kStopped = -1;

int ReportImage(const std::string& folder, image::ImageKind kind, std::ostream& out,
                std::ostream& err, bool json, bool quiet, const std::function<bool()>& stopped) {
  // The progress callback returns false once stopped() turns true, which asks the check to stop.
  // The block counts it receives are not used.
  const image::ImageCheckResult result =
      image::CheckImageFile(folder, kind, [&stopped](std::int64_t, std::int64_t) { return !stopped(); });
  // A stopped check prints nothing here, and the caller turns kStopped into the signal's exit
  // code.
  if (result.stopped) return kStopped;
  const std::string path = image::ImagePath(folder, kind);
  if (!result.ok) {
    const std::string message = ConsoleText(result.message);
    const std::string note = ImageFaultNote(path, result);
    WriteMessage(err, MessageLevel::Warning, message);
    WriteMessage(err, MessageLevel::Note, note);
    if (json) {
      JsonLine line;
      line.Add("event", "image").Add("file", path).Add("ok", false).Add("message", message);
      line.Add("reason", image::ImageFaultText(result.fault));
      line.Add("line", static_cast<std::uint64_t>(result.faultLine));
      out << line.Text() << '\n';
    }
    return kExitRunFailed;
  }
  // Accepted, as the upgrade accepts it; but an image without a single record would have its
  // area erased and nothing written into it, which is rarely what was meant.
  if (result.records == 0) {
    WriteMessage(err, MessageLevel::Warning, NoDataRecordsWarning(path));
  }
  // The digest reads the file again under the same stop test. A stop is checked right after it,
  // before anything is printed, so a stopped check writes no image line.
  const std::optional<FileDigest> digest = DigestFile(path, stopped);
  if (stopped()) return kStopped;
  if (json) {
    JsonLine line;
    line.Add("event", "image").Add("file", path).Add("ok", true).Add("size", result.size);
    line.Add("records", result.records);
    if (result.records > 0) {
      line.Add("low_address", static_cast<std::uint64_t>(result.lowAddress));
      line.Add("high_address", static_cast<std::uint64_t>(result.highAddress));
    }
    if (digest) line.Add("sha256", digest->sha256);
    out << line.Text() << '\n';
    return kExitSuccess;
  }
  // Quiet holds back only the success line, because the warnings above have already gone to err.
  if (quiet) return kExitSuccess;
  // The buffer starts with the fallback text and is overwritten when there are records. For
  // example, low 0x1000 and high 0x7FFF give "addresses 0x00001000-0x00007FFF", zero-padded to
  // eight uppercase hex digits.
  char range[64] = "no data records";
  if (result.records > 0) {
    std::snprintf(range, sizeof range, "addresses 0x%08" PRIX32 "-0x%08" PRIX32, result.lowAddress,
                  result.highAddress);
  }
  out << ShownText(path) << ": " << result.size << " bytes, " << result.records << " records, " << range;
  if (digest) out << ", SHA-256 " << digest->sha256;
  out << '\n';
  return kExitSuccess;
}

}  // namespace

int RunImageCheck(const std::string& imageFolder, std::ostream& out, std::ostream& err, bool json,
                  bool quiet, const std::atomic<int>* stopSignal) {
  const auto started = std::chrono::steady_clock::now();
  // With a null stopSignal the check never stops.
  const auto stopped = [stopSignal] { return stopSignal != nullptr && stopSignal->load() != 0; };
  const int application = ReportImage(imageFolder, image::ImageKind::Application, out, err, json, quiet, stopped);
  const int data = application == kStopped
                 ? kStopped
                 : ReportImage(imageFolder, image::ImageKind::Data, out, err, json, quiet, stopped);
  const bool ok = application == kExitSuccess && data == kExitSuccess;
  std::optional<int> signal;
  // A report returns kStopped only after stopped() has seen a non-null stopSignal, so the pointer
  // read here is the one that stopped the check. The value read is the signal's number.
  if (application == kStopped || data == kStopped) signal = stopSignal->load();
  // A signal outranks failure. For example, if the application image is refused and a stop then
  // arrives during the data image, the exit code is the signal's, not kExitRunFailed.
  const int exitCode = signal ? ExitCodeForSignal(*signal) : ok ? kExitSuccess : kExitRunFailed;
  if (signal) WriteMessage(err, MessageLevel::Error, StoppedBySignalText(*signal));
  if (json) {
    RunResult result;
    result.outcome = OutcomeName(signal ? ConsoleOutcome::Cancelled
                                 : ok   ? ConsoleOutcome::ImagesGood
                                        : ConsoleOutcome::ImageError);
    result.exitCode = exitCode;
    result.signal = signal;
    // The check opens no port, so nothing is ever sent.
    result.bytesSent = 0;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    WriteResult(out, result);
  }
  out.flush();
  return exitCode;
}

}  // namespace qv::console
