// Puts a file that is ready under the name it is to have, in one step and never over a
// file already there: of several processes doing so at once, one succeeds and the others
// find its file, never a half-written one.
#pragma once

#include <string>

namespace qv::record {

// Moves from to to (UTF-8 paths on the same volume); false when a file is at to already or
// the system refuses, and then from is left as it is.
bool MoveIntoPlace(const std::string& from, const std::string& to);

}  // namespace qv::record
