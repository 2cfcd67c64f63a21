// --check: both images vetted as an upgrade would, without a port.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "image/ImageTransfer.h"

namespace qv::console {

// "path, line 12: the checksum does not match": where and why the check refused an image.
std::string ImageFaultNote(const std::string& path, image::ImageFault fault, std::uint64_t line);
std::string ImageFaultNote(const std::string& path, const image::ImageCheckResult& result);
// What is said of a well-formed image without a single data record.
std::string NoDataRecordsWarning(const std::string& path);

// Checks both images as an upgrade would and prints what it found (with json as JSON Lines,
// ending in a result object; quiet: only the problems); 0 when both would be accepted, 1
// otherwise. Opens no port. stopSignal, when given, is looked at before every block read:
// once it holds a signal's number the check stops there, says so, and returns that
// signal's exit code (its result object too).
int RunImageCheck(const std::string& imageFolder, std::ostream& out, std::ostream& err,
                  bool json = false, bool quiet = false,
                  const std::atomic<int>* stopSignal = nullptr);

}  // namespace qv::console
