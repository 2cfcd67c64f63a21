#include "serial/PortShell.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "serial/StopGate.h"

namespace qv::serial {

PortShell::PortShell(std::unique_ptr<PortBackend> backend)
    : backend_(std::move(backend)),
      held_(this, [this](std::string bytes) { SendHeld(std::move(bytes)); }) {
  backend_->SetEvents({[this] { OnReceived(); }, [this] { SendUnsent(); },
                       [this](const SerialError& error) { OnFailed(error); }});
}

PortShell::~PortShell() { Close(); }

void PortShell::SetComNumber(std::uint16_t number) {
  const bool reopen = IsOpen();
  if (reopen) Close();
  address_.SetNumber(number);
  if (reopen) Open();
}

std::string PortShell::DeviceName() const { return address_.Device().value_or(std::string()); }

void PortShell::Open() {
  if (IsOpen()) return;
  const std::optional<std::string> device = address_.Device();
  if (!device) throw SerialError(SerialErrorKind::Missing);
  backend_->Open(*device);
  gone_ = false;
  writeError_.clear();
  unsent_.clear();
  queued_ = 0;
  accepted_ = 0;
}

void PortShell::Close() {
  DropOutput();
  gone_ = false;
  writeError_.clear();
  backend_->Close();
}

// A port that closed itself because its device went away says so by its kind; its text is
// the one of any closed port.
void PortShell::RequireOpen() const {
  if (IsOpen()) {
    if (!writeError_.empty()) throw SerialError(SerialErrorKind::SystemError, writeError_);
    return;
  }
  if (gone_) throw SerialError(SerialErrorKind::DeviceGone, std::string(kErrNotOpen));
  throw SerialError(SerialErrorKind::NotOpen);
}

// A device that went away leaves nothing to send to; any other failure leaves the port open
// but every later call says what the system refused, so that no lost write passes for sent.
void PortShell::OnFailed(const SerialError& error) {
  DropOutput();
  if (error.Kind() == SerialErrorKind::DeviceGone) {
    gone_ = true;
    return;
  }
  if (writeError_.empty()) writeError_ = error.what();
}

void PortShell::DropOutput() {
  held_.Drop();
  unsent_.clear();
}

// Bytes are held (HeldOutput) and written by the shell itself: a record frame that
// answers an acknowledgement goes to the driver in one write as soon as the data event has
// been handled, and a stop flag set meanwhile is seen before any byte leaves.
void PortShell::PutString(std::string_view text) {
  RequireOpen();
  if (text.empty() || Stopped()) return;
  queued_ += text.size();
  held_.Hold(text);
}

// A record frame comes a byte at a time; each only joins the held bytes.
void PortShell::PutChar(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (held_.InEvent() && IsOpen() && writeError_.empty() && !Stopped()) {
    ++queued_;
    held_.Hold(std::string_view(&c, 1));
    return;
  }
  PutString(std::string_view(&c, 1));
}

std::size_t PortShell::InCount() const { return IsOpen() ? backend_->Available() : 0; }

std::size_t PortShell::ReadWaiting() {
  if (!IsOpen()) return 0;
  backend_->TakeWaiting();
  return InCount();
}

std::uint8_t PortShell::GetChar() {
  RequireOpen();
  const std::optional<std::uint8_t> byte = backend_->ReadByte();
  if (!byte) throw SerialError(SerialErrorKind::BufferEmpty);
  return *byte;
}

void PortShell::FlushOutBuffer() {
  RequireOpen();
  DropOutput();
  backend_->FlushOut();
}

void PortShell::FlushInBuffer() {
  RequireOpen();
  backend_->FlushIn();
}

// Every level of a nested event releases what it held when it is over (HeldOutput).
void PortShell::OnReceived() {
  if (!onTriggerAvail_) return;
  const std::size_t waiting = backend_->Available();
  if (waiting == 0) return;
  const auto count = static_cast<std::uint16_t>(
      std::min<std::size_t>(waiting, std::numeric_limits<std::uint16_t>::max()));
  held_.HandleEvent([&] { onTriggerAvail_(count); });
}

// The released bytes join whatever the driver has not taken yet, and as much as it takes
// now goes at once.
void PortShell::SendHeld(std::string bytes) {
  if (!IsOpen() || Stopped()) {
    unsent_.clear();
    return;
  }
  unsent_.append(bytes);
  SendUnsent();
}

// Writes the unsent bytes as far as the driver takes them, after a look at the stop flag
// under the stop gate; the rest waits for the backend's writable event.
void PortShell::SendUnsent() {
  if (unsent_.empty()) return;
  if (!IsOpen()) {
    unsent_.clear();
    return;
  }
  PortBackend::WriteResult result;
  if (!WriteUnlessStopped(stop_, [&] { result = backend_->Write(unsent_); })) {
    unsent_.clear();
    return;
  }
  accepted_ += result.taken;
  unsent_.erase(0, result.taken);
  if (result.error) OnFailed(*result.error);
}

}  // namespace qv::serial
