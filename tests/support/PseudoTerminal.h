// A pseudo-terminal of the test's own: the program under test gets the slave's path as its
// port, the test plays the other side on the master. POSIX only.
#pragma once

#include <string>

namespace qv::test {

class PseudoTerminal {
 public:
  // The master is non-blocking and not inherited by child processes.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Empty when the pseudo-terminal is there; why not otherwise.
  const std::string& Error() const { return error_; }
  const std::string& Slave() const { return slave_; }
  // The master's descriptor, -1 once released or when there is none.
  int Master() const { return master_; }
  // Hands the master over to the caller, who then closes it.
  int ReleaseMaster();

  // Writes all of bytes to the master; false when that fails.
  bool Write(const std::string& bytes);
  // Appends to text whatever the master has for reading now, without waiting.
  void ReadAvailable(std::string& text);

 private:
  int master_ = -1;
  std::string slave_;
  std::string error_;
};

// Why no pseudo-terminal can be had here; empty when one can.
std::string PseudoTerminalProblem();

}  // namespace qv::test
