// What another user may do: the tests run as root, who may write every file, so a check of
// what a user without root's rights meets runs in a child process that has given root up.
// Linux only.
#pragma once

#include <functional>

namespace qv::test {

// The exit code of check, run as the user nobody in a child process: whatever check
// returns (0 to 125), or 126 when the child could not give root up.
int ExitCodeAsNobody(const std::function<int()>& check);

}  // namespace qv::test
