/*
 * Forks, drops the child to group and user 65534 before running check, and turns a failed fork, a
 * failed drop or a child that did not exit normally into 126.
 */
#include "OtherUser.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qv::test {

int ExitCodeAsNobody(const std::function<int()>& check) {
  constexpr uid_t kNobody = 65534;
  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    _exit(check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 126;
  return WEXITSTATUS(status);
}

}  // namespace qv::test
