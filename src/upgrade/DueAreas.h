// Which areas a run programs, decided once when identification ends.
#pragma once

#include <cstdint>

#include "upgrade/Protocol.h"

namespace qv {

struct DueAreas {
  bool application = false;
  bool data = false;
  bool Any() const { return application || data; }
};

// The areas whose software is older than the current one: an application below the current
// version, a chemistry set below the current number. An instrument found in its loader
// tells neither and counts as 0 and 0: both areas are due.
constexpr DueAreas DueFor(std::int32_t version, std::int32_t chemistrySet) {
  return DueAreas{version < protocol::kCurrentApplicationVersion,
                  chemistrySet < protocol::kCurrentChemistrySet};
}

}  // namespace qv
