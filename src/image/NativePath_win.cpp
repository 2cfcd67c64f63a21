#include "image/NativePath.h"

#include <algorithm>

namespace qv::image {

// '/' is never part of a name on Windows: each one is a separator.
std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace qv::image
