// The look at a stop flag before a write and the write itself, kept together: a stop raised
// meanwhile (a signal, a console control event on another thread) lands before the look or
// after the write returned, never in between, so that no frame leaves behind a stop. The
// mechanism differs between systems; one implementation file is built.
#pragma once

#include <atomic>
#include <functional>

namespace qv::serial {

// Calls write unless *stop reads true (stop may be null: never). True when write was called.
// On the thread that writes; write must neither wait nor throw.
bool WriteUnlessStopped(const std::atomic<bool>* stop, const std::function<void()>& write);

// Sets stop for good, at a moment when no WriteUnlessStopped is between its look and its
// write. Any thread. Where the gate holds the stop signals back (POSIX), a signal handler
// may as well set the flag itself.
void RaiseStop(std::atomic<bool>& stop);

}  // namespace qv::serial
