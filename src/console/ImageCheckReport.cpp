#include "console/ImageCheckReport.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "console/ConsoleView.h"
#include "console/ExitCodes.h"
#include "console/FileDigest.h"
#include "console/JsonLine.h"
#include "console/ResultLine.h"

namespace qv::app {

std::string ImageFaultNote(const std::string& path, const image::ImageCheckResult& result) {
  const std::string reason = image::ImageFaultText(result.fault);
  if (result.fault == image::ImageFault::NoS7) {
    return path + ": the file ends after line " + std::to_string(result.faultLine) +
           " without its S7 record";
  }
  if (result.faultLine == 0) return path + ": " + reason;
  return path + ", line " + std::to_string(result.faultLine) + ": " + reason;
}

namespace {

int ReportImage(const std::string& folder, image::ImageKind kind, std::ostream& out,
                std::ostream& err, bool json, bool quiet) {
  const image::ImageCheckResult result = image::CheckImageFile(folder, kind);
  const std::string path = image::ImagePath(folder, kind);
  if (!result.ok) {
    const std::string message = ConsoleText(result.message);
    const std::string note = ImageFaultNote(path, result);
    err << "warning: " << message << '\n';
    err << "note: " << note << '\n';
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
    err << "warning: " << path << " holds no data records: an upgrade from it erases the area and writes nothing\n";
  }
  const std::optional<FileDigest> digest = DigestFile(path);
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
  if (quiet) return kExitSuccess;
  char range[64] = "no data records";
  if (result.records > 0) {
    std::snprintf(range, sizeof range, "addresses 0x%08" PRIX32 "-0x%08" PRIX32, result.lowAddress,
                  result.highAddress);
  }
  out << path << ": " << result.size << " bytes, " << result.records << " records, " << range;
  if (digest) out << ", SHA-256 " << digest->sha256;
  out << '\n';
  return kExitSuccess;
}

}  // namespace

int RunImageCheck(const std::string& imageFolder, std::ostream& out, std::ostream& err, bool json,
                  bool quiet) {
  const auto started = std::chrono::steady_clock::now();
  const int application =
      ReportImage(imageFolder, image::ImageKind::Application, out, err, json, quiet);
  const int data = ReportImage(imageFolder, image::ImageKind::Data, out, err, json, quiet);
  const bool ok = application == kExitSuccess && data == kExitSuccess;
  const int exitCode = ok ? kExitSuccess : kExitRunFailed;
  if (json) {
    RunResult result;
    result.outcome = ok ? "ImagesGood" : "ImageError";
    result.exitCode = exitCode;
    result.bytesSent = 0;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    WriteResult(out, result);
  }
  out.flush();
  return exitCode;
}

}  // namespace qv::app
