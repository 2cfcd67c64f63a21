#include <windows.h>

#include "serial/StopGate.h"

namespace qv::serial {

namespace {

// Held shared by a write from its look at the stop flag until the write has been handed to
// the driver, and exclusively by RaiseStop while it sets the flag. A console control event
// comes on a thread of its own, so a signal mask cannot do here what it does on POSIX.
SRWLOCK gStopGate = SRWLOCK_INIT;

}  // namespace

bool WriteUnlessStopped(const std::atomic<bool>* stop, const std::function<void()>& write) {
  if (stop == nullptr) {
    write();
    return true;
  }
  ::AcquireSRWLockShared(&gStopGate);
  const bool pass = !stop->load();
  if (pass) write();
  ::ReleaseSRWLockShared(&gStopGate);
  return pass;
}

void RaiseStop(std::atomic<bool>& stop) {
  ::AcquireSRWLockExclusive(&gStopGate);
  stop.store(true);
  ::ReleaseSRWLockExclusive(&gStopGate);
}

}  // namespace qv::serial
