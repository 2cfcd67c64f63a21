#include <pthread.h>

#include <csignal>

#include "serial/StopGate.h"

namespace qv::serial {

// SIGINT and SIGTERM are held back from the look at the flag until the write has returned:
// a signal landing in between would set the flag only after the look and let one more
// frame out behind it. One held back is delivered right after.
bool WriteUnlessStopped(const std::atomic<bool>* stop, const std::function<void()>& write) {
  if (stop == nullptr) {
    write();
    return true;
  }
  sigset_t stopSignals;
  sigset_t previous;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  const bool pass = !stop->load();
  if (pass) write();
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return pass;
}

void RaiseStop(std::atomic<bool>& stop) { stop.store(true); }

}  // namespace qv::serial
