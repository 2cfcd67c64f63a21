/*
 * Turns a finished run's report and the facts only the front end knows into a list of advice
 * entries, and words two of those kinds as lines of text. AdviseAfterRun appends in a fixed order:
 * the loader warning first, then image advice, then connection advice. AdviseOnRefusedDevice
 * builds the Permission entry on its own.
 */
#include "upgrade/Advice.h"

#include "image/NativePath.h"

namespace qv {

std::vector<Advice> AdviseAfterRun(const RunReport& report, const RunFacts& facts) {
  std::vector<Advice> advice;
  const auto add = [&](AdviceKind kind) -> Advice& {
    // Each entry starts with the run's port and device and empty fields. The caller fills in what
    // its kind needs through the returned reference, before the next push_back can move the
    // entries.
    advice.push_back(Advice{kind, facts.port, facts.device, {}, image::ImageFault::None, 0, {}});
    return advice.back();
  };
  // A run that succeeded has left the instrument running its new software.
  // A run that succeeded has left the instrument running its new software; identification
  // says itself that it found the loader.
  if (report.leftInLoader && report.outcome != RunOutcome::Succeeded &&
      report.outcome != RunOutcome::Identified) {
    add(AdviceKind::LeftInLoader);
  }
  if (report.outcome == RunOutcome::ImageError) {
    if (facts.imagesMissingFromSearch) add(AdviceKind::ImagesBelong).path = facts.imageFolder;
    if (report.refusedImage && report.refusedImage->fault != image::ImageFault::None) {
      Advice& refused = add(AdviceKind::ImageRefused);
      refused.path = report.refusedImage->path;
      refused.fault = report.refusedImage->fault;
      refused.line = report.refusedImage->line;
    }
  }
  if (report.outcome == RunOutcome::NoConnection) {
    // Several ports tried and this one silent gives NoInstrument. A port that was not one of
    // several gives OtherPort.
    add(facts.silentOfSeveral ? AdviceKind::NoInstrument : AdviceKind::OtherPort);
  }
  return advice;
}

Advice AdviseOnRefusedDevice(std::uint16_t port, const std::string& device, const DeviceOwner& owner) {
  return Advice{AdviceKind::Permission, port, device, {}, image::ImageFault::None, 0, owner};
}

std::string ImagesBelongLine(const std::string& folder) {
  return "Application.hex and Programs.hex belong in " + image::NativePath(folder) +
         "; --images DIR reads them from another folder";
}

std::string ImageRefusedLine(const std::string& path, image::ImageFault fault, std::uint64_t line) {
  const std::string reason = image::ImageFaultText(fault);
  if (fault == image::ImageFault::NoS7) {
    return path + ": the file ends after line " + std::to_string(line) + " without its S7 record";
  }
  // A line of 0 means no line is concerned, so only the path and the reason are given.
  if (line == 0) return path + ": " + reason;
  return path + ", line " + std::to_string(line) + ": " + reason;
}

}  // namespace qv
