#include "serial/PortMap.h"

#include <algorithm>
#include <cstdlib>

namespace qv::serial {

std::string PortVariable(int n) { return std::string(kPortVariablePrefix) + std::to_string(n); }

std::optional<std::string> PortDevice(int n) {
  if (const char* value = std::getenv(PortVariable(n).c_str())) {
    if (*value == '\0') return std::nullopt;
    return std::string(value);
  }
  return SystemPortDevice(n);
}

bool NaturalLess(std::string_view a, std::string_view b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // Compare the two runs of digits as numbers: leading zeros aside, the longer run is
      // the larger number, and runs of one length compare as text.
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::size_t si = i;
      std::size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string_view ra = a.substr(si, ei - si);
      const std::string_view rb = b.substr(sj, ej - sj);
      if (ra.size() != rb.size()) return ra.size() < rb.size();
      if (ra != rb) return ra < rb;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  // Equal but for leading zeros: keep a total order.
  return a < b;
}

std::optional<std::string> NthDeviceByName(int n, std::vector<std::string> devices) {
  if (n < 1 || static_cast<std::size_t>(n) > devices.size()) return std::nullopt;
  std::sort(devices.begin(), devices.end(), NaturalLess);
  return devices[static_cast<std::size_t>(n) - 1];
}

}  // namespace qv::serial
