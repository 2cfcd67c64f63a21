/*
 * Builds port variable names from the serial prefix and defaults that do not exist;
 * PortEnvironment points every port from kFirstPort to kLastPort inside nowhere, then overrides
 * port 1 only when port1 is not empty.
 */
#include "PortEnvironment.h"

#include "image/ImageFile.h"

namespace qv::test {

std::string PortVariableName(int n) { return std::string(serial::kPortVariablePrefix) + std::to_string(n); }

std::string NowherePath(int n) { return "/nonexistent/qv5713-test-port-" + std::to_string(n); }

std::map<std::string, std::string> PortEnvironment(const std::string& nowhere,
                                                    const std::string& port1) {
  std::map<std::string, std::string> environment;
  for (int n = serial::kFirstPort; n <= serial::kLastPort; ++n) {
    environment[PortVariableName(n)] =
        nowhere + image::ImageFile::PathSeparator() + "no-port-" + std::to_string(n);
  }
  if (!port1.empty()) environment[PortVariableName(1)] = port1;
  return environment;
}

}  // namespace qv::test
