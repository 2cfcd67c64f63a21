// A pseudo-terminal whose slave end plays the instrument's serial port. Linux only.
#pragma once

#include <string>

namespace qv::sim {

class Pty {
 public:
  // Opens a master (non-blocking) and its slave in raw mode, so the host's bytes pass
  // unaltered. Throws std::system_error when the system has no pseudo-terminal to give.
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  // Bytes written by the simulator that the host has not read yet; 0 once it has them all.
  int Unread() const;
  // Closes both ends: the host's open slave sees the line go dead, as when a USB adapter
  // is pulled.
  void Close();

 private:
  int master_ = -1;
  // Held open for the life of the simulator: without it every close by the host would
  // leave the master in hang-up and the next open of the host would find a dead line.
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace qv::sim
