// What the upgrade engine uses of the serial port. The Qt front end implements it over
// QSerialPort; tests implement it with a recording fake. All calls on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upgrade/SerialError.h"

namespace qv {

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // Queue every byte for sending, in order, and return at once. Throws SerialError while
  // the port is closed: NotOpen, or DeviceGone when it closed because its device went away.
  virtual void PutString(std::string_view text) = 0;
  virtual void PutChar(std::uint8_t byte) = 0;

  // Number of received bytes not yet read.
  virtual std::size_t InCount() const = 0;
  // Takes in what the driver holds already but no data event has brought yet, without
  // raising one, and returns InCount(). For a reply window that runs out when the process
  // had been stopped (a suspended session, a debugger): the reply may have come in time.
  // A link whose input is always up to date has nothing to take.
  virtual std::size_t ReadWaiting() { return InCount(); }
  // The oldest unread received byte, removed. Throws SerialError: BufferEmpty when nothing
  // is left, NotOpen or DeviceGone while closed.
  virtual std::uint8_t GetChar() = 0;

  // Discard queued output / unread input, the driver's bytes included.
  virtual void FlushOutBuffer() = 0;
  virtual void FlushInBuffer() = 0;

  // Bytes queued since the port was opened, and how many of them its driver has taken; both
  // kept after Close. A byte refused before it was queued (after a stop) counts in neither.
  // What the run report counts as sent is read off these.
  virtual std::uint64_t QueuedCount() const = 0;
  virtual std::uint64_t AcceptedCount() const = 0;
};

}  // namespace qv
