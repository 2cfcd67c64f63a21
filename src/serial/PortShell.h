// ComPort over one system's backend (PortBackend): everything a port does alike on every
// system. Which device the port opens (PortAddress), the stop flag looked at under the stop
// gate before every write, the bytes held until the code that sends them is over
// (HeldOutput), the bytes the driver has not taken yet, the queued and accepted counts, the
// errors of a closed port or of one whose device went away, and the data event.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serial/ComPort.h"
#include "serial/HeldOutput.h"
#include "serial/PortAddress.h"
#include "serial/PortBackend.h"

namespace qv::serial {

class PortShell : public QObject, public ComPort {
 public:
  explicit PortShell(std::unique_ptr<PortBackend> backend);
  ~PortShell() override;

  void SetComNumber(std::uint16_t number) override;
  std::uint16_t ComNumber() const override { return address_.Number(); }
  void SetDevice(const std::string& device) override { address_.SetDevice(device); }
  std::string DeviceName() const override;
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return backend_->IsOpen(); }
  void SetTriggerAvail(TriggerAvailHandler handler) override { onTriggerAvail_ = std::move(handler); }

  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override;
  std::size_t ReadWaiting() override;
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;

  std::uint64_t QueuedCount() const override { return queued_; }
  std::uint64_t AcceptedCount() const override { return accepted_; }

  // Once *stop reads true, nothing more is written to the device, whatever is queued or
  // still to come: a stop (SIGINT, SIGTERM, Ctrl+C, Ctrl+Break) is final. The flag is read
  // under the stop gate before every write; set it with RaiseStop (StopGate.h).
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  bool Stopped() const { return stop_ != nullptr && stop_->load(); }
  void RequireOpen() const;
  void OnReceived();
  void OnFailed(const SerialError& error);
  void SendHeld(std::string bytes);
  void SendUnsent();
  void DropOutput();

  std::unique_ptr<PortBackend> backend_;
  PortAddress address_;
  TriggerAvailHandler onTriggerAvail_;
  // The port closed itself because its device went away; cleared by Close and Open.
  bool gone_ = false;
  // A write the system refused while the port stays open; every later call says so.
  std::string writeError_;
  HeldOutput held_;
  // Released bytes the driver has not taken yet, in order; written after a look at the
  // stop flag when it can take more, dropped after a stop.
  std::string unsent_;
  std::uint64_t queued_ = 0;
  std::uint64_t accepted_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace qv::serial
