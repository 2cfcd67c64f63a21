// The port variables of the utility (QV5713_PORT_<n>) as tests set them: every port points
// at a path that does not exist unless a test points one at its own pseudo-terminal, so that
// nothing a test starts can reach a real serial device.
#pragma once

#include <map>
#include <string>

#include "serial/PortMap.h"

namespace qv::test {

using serial::kFirstPort;
using serial::kLastPort;

std::string PortVariableName(int n);
// The path that does not exist which port n points at by default.
std::string NowherePath(int n);

// The variables of a child process: every port at a path inside nowhere that does not
// exist, and port 1 at port1 when that is given.
std::map<std::string, std::string> PortEnvironment(const std::string& nowhere,
                                                    const std::string& port1 = "");

// Sets a variable of this process (an empty value stays set, empty).
void SetVariable(const std::string& name, const std::string& value);
// Points every port of this process at its NowherePath.
void PointAllPortsNowhere();

}  // namespace qv::test
