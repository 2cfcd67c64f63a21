#include "record/MoveIntoPlace.h"

#include <unistd.h>

namespace qv::record {

// link(2) fails with EEXIST rather than replace the file at to.
bool MoveIntoPlace(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace qv::record
