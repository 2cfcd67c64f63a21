// How the serial layer fails: a kind that callers branch on, beside the text the user sees.
// Every serial layer gives the fixed texts below word for word; service notes quote them.
// Pure C++: the engine, the Qt port and the fakes share it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

enum class SerialErrorKind {
  Held,          // the port exists and another program (or opener) holds it
  Missing,       // there is no such port
  NotOpen,       // the port is closed (it was never opened, or it was closed)
  NoPermission,  // the system does not let this user open the device
  DeviceGone,    // the device went away while the port was open; the port is closed now
  SystemError,   // any other refusal of the system, in its own words
  BufferEmpty,   // a read found nothing left to read
};

inline constexpr std::string_view kErrDeviceAlreadyOpen = "ie_Open - device already open";
inline constexpr std::string_view kErrNoSuchPort = "ie_BadId - Specified comport doesn't exist";
inline constexpr std::string_view kErrNotOpen = "ie_NOpen - device not open";
inline constexpr std::string_view kErrBufferEmpty = "Buffer is empty";

// The component's fixed text for kind; empty for the kinds that carry the system's words.
constexpr std::string_view FixedSerialErrorText(SerialErrorKind kind) {
  switch (kind) {
    case SerialErrorKind::Held: return kErrDeviceAlreadyOpen;
    case SerialErrorKind::Missing: return kErrNoSuchPort;
    case SerialErrorKind::NotOpen: return kErrNotOpen;
    case SerialErrorKind::BufferEmpty: return kErrBufferEmpty;
    default: return {};
  }
}

// The enumerator's name ("DeviceGone"), for traces and test output.
constexpr std::string_view SerialErrorKindName(SerialErrorKind kind) {
  switch (kind) {
    case SerialErrorKind::Held: return "Held";
    case SerialErrorKind::Missing: return "Missing";
    case SerialErrorKind::NotOpen: return "NotOpen";
    case SerialErrorKind::NoPermission: return "NoPermission";
    case SerialErrorKind::DeviceGone: return "DeviceGone";
    case SerialErrorKind::SystemError: return "SystemError";
    case SerialErrorKind::BufferEmpty: return "BufferEmpty";
  }
  return "?";
}

// A failure of the serial layer. what() is the text the user sees.
class SerialError : public std::runtime_error {
 public:
  // With the fixed text of kind (Held, Missing, NotOpen, BufferEmpty).
  explicit SerialError(SerialErrorKind kind)
      : SerialError(kind, std::string(FixedSerialErrorText(kind))) {}
  // With text, for the kinds that carry the system's own words, or a fixed text given
  // to another kind (a port closed under its user still says "ie_NOpen").
  SerialError(SerialErrorKind kind, const std::string& text)
      : std::runtime_error(text), kind_(kind) {}

  SerialErrorKind Kind() const noexcept { return kind_; }

 private:
  SerialErrorKind kind_;
};

}  // namespace qv
