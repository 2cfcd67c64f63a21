// What the upgrade engine uses of the serial port. The Qt front end implements it over
// QSerialPort; tests implement it with a recording fake. All calls on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// A failure of the serial layer. what() is the text the user sees, e.g.
// "ie_Open - device already open", "ie_BadId - Specified comport doesn't exist",
// "ie_NOpen - device not open", or the system's own text.
class SerialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kErrDeviceAlreadyOpen = "ie_Open - device already open";
inline constexpr std::string_view kErrNoSuchPort = "ie_BadId - Specified comport doesn't exist";
inline constexpr std::string_view kErrNotOpen = "ie_NOpen - device not open";
inline constexpr std::string_view kErrBufferEmpty = "Buffer is empty";

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // Queue every byte for sending, in order, and return at once. Throws SerialError
  // (kErrNotOpen) while the port is closed.
  virtual void PutString(std::string_view text) = 0;
  virtual void PutChar(std::uint8_t byte) = 0;

  // Number of received bytes not yet read.
  virtual std::size_t InCount() const = 0;
  // The oldest unread received byte, removed. Throws SerialError(kErrBufferEmpty) when
  // nothing is left, SerialError(kErrNotOpen) while closed.
  virtual std::uint8_t GetChar() = 0;

  // Discard queued output / unread input, the driver's bytes included.
  virtual void FlushOutBuffer() = 0;
  virtual void FlushInBuffer() = 0;
};

}  // namespace qv
