// A software version as people write it: 224 is "2.24".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qv {

inline std::string VersionText(std::int32_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(version / 100),
                static_cast<int>(version % 100));
  return text;
}

}  // namespace qv
