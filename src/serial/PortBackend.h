// What one system's serial driver has to do for a port, below the part that is alike on
// every system (PortShell): open a device with the instrument's line settings, hand the
// driver bytes without waiting, read what came, flush, close, and say when the device has
// gone. Each backend maps the system's errors to SerialErrorKind and text in one place.
// All calls and events on the thread that owns the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "upgrade/SerialError.h"

namespace qv::serial {

class PortBackend {
 public:
  struct Events {
    // Bytes have come that Available counts.
    std::function<void()> received;
    // The driver can take bytes again, after a Write that took fewer than it was given.
    std::function<void()> writable;
    // A failure the backend found by itself (a write in flight refused, a read that failed).
    // DeviceGone when the device went away: the backend has closed by then.
    std::function<void(const SerialError&)> failed;
  };

  // What one Write came to.
  struct WriteResult {
    // The leading bytes the driver took; they leave whatever happens next to the port.
    std::size_t taken = 0;
    // Set when the system refused the write: DeviceGone (the backend has closed by then) or
    // SystemError with the system's own text.
    std::optional<SerialError> error;
  };

  virtual ~PortBackend() = default;

  // Where the backend's events go; set once, before Open. None comes while closed.
  virtual void SetEvents(Events events) = 0;

  // Opens device for exclusive use with the instrument's line settings: 115200 baud,
  // 8 data bits, no parity, 1 stop bit, RTS/CTS handshake, DTR raised. Throws SerialError:
  // Held, Missing, NoPermission, or SystemError with the system's text. Stays closed on
  // failure.
  virtual void Open(const std::string& device) = 0;
  // Nothing when closed; no event follows.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Hands bytes to the driver without waiting, as many as it takes now; when that is fewer
  // than all, writable follows once it can take more. Never throws (it runs under the stop
  // gate); the port is open.
  virtual WriteResult Write(std::string_view bytes) = 0;

  // Received bytes not yet read.
  virtual std::size_t Available() const = 0;
  // The oldest unread received byte, removed; nothing when none is left.
  virtual std::optional<std::uint8_t> ReadByte() = 0;
  // Takes in what the driver holds already without raising received; returns Available().
  // May find the device gone (failed follows).
  virtual std::size_t TakeWaiting() = 0;

  // Discard unread input / output the driver has not sent, the driver's own included.
  // Throw SerialError: DeviceGone or SystemError.
  virtual void FlushIn() = 0;
  virtual void FlushOut() = 0;
};

}  // namespace qv::serial
