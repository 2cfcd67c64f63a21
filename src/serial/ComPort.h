// The serial port as the window sees it: a number to open, open and close, and the data
// event. Everything the upgrade engine sends and reads goes through the SerialLink part.
// All calls on the UI thread; the data event is delivered there too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "upgrade/SerialLink.h"

namespace qv::serial {

class ComPort : public qv::SerialLink {
 public:
  // Count: received bytes not yet read when the event was raised.
  using TriggerAvailHandler = std::function<void(std::uint16_t count)>;

  // The number the next Open uses. On an open port the port is closed and opened again
  // on the new number.
  virtual void SetComNumber(std::uint16_t number) = 0;
  virtual std::uint16_t ComNumber() const = 0;
  // A device named outright (--port /dev/ttyUSB0) that the next Open uses in place of the
  // number's; empty goes back to the number's device.
  virtual void SetDevice(const std::string& device) = 0;
  // The device the next Open uses (or the open port uses); empty when port n has none.
  virtual std::string DeviceName() const = 0;

  // Opens the port for exclusive use with the instrument's line settings. Throws
  // SerialError: Held when another program (or another opener in this process) holds it,
  // Missing when there is no such port, NoPermission or SystemError with the system's own
  // text for any other refusal. The port stays closed on failure.
  virtual void Open() = 0;
  // Closes the port; nothing when it is closed. No data event follows.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Bytes queued since the port was last opened that never reached the driver: dropped by
  // a stop or a flush, or still waiting for the device to take them.
  std::uint64_t Unaccepted() const { return QueuedCount() - AcceptedCount(); }

  // Raised once for each batch of newly received bytes while the port is open.
  virtual void SetTriggerAvail(TriggerAvailHandler handler) = 0;
};

}  // namespace qv::serial
