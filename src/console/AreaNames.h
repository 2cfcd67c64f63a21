// The one name of each area in a person's text and the one in JSON.
#pragma once

#include "upgrade/Protocol.h"

namespace qv::console {

// "application", "chemistry set".
constexpr const char* HumanAreaName(qv::Area area) {
  return area == qv::Area::Application ? "application" : "chemistry set";
}

// "application", "data": the names the JSON output has always used.
constexpr const char* JsonAreaName(qv::Area area) {
  return area == qv::Area::Application ? "application" : "data";
}

}  // namespace qv::console
