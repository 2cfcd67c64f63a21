// The files a run reads or talks through, which neither its trace nor its service record
// may be written over.
#pragma once

#include <string>
#include <vector>

#include "console/GuardedFile.h"

namespace qv::console {

// The images in imageFolder and, when device is not empty, the port's device.
std::vector<GuardedFile> RunFiles(const std::string& imageFolder, const std::string& device);

}  // namespace qv::console
