/*
 * Outside Windows a path is shown and stored just as it was given.
 */
#include "image/NativePath.h"

namespace qv::image {

std::string NativePath(std::string path) { return path; }

}  // namespace qv::image
