// ComPort over QSerialPort, with the instrument's line settings: 115200 baud, 8 data bits,
// no parity, 1 stop bit, RTS/CTS handshake, DTR raised, exclusive use.
#pragma once

#include <QObject>
#include <QSerialPort>

#include <QSocketNotifier>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/ComPort.h"
#include "serial/HeldOutput.h"
#include "serial/PortAddress.h"

namespace qv::serial {

class QtComPort final : public QObject, public ComPort {
  Q_OBJECT

 public:
  explicit QtComPort(QObject* parent = nullptr);
  ~QtComPort() override;

  void SetComNumber(std::uint16_t number) override;
  std::uint16_t ComNumber() const override { return address_.Number(); }
  void SetDevice(const std::string& device) override { address_.SetDevice(device); }
  std::string DeviceName() const override;
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return port_.isOpen(); }
  void SetTriggerAvail(TriggerAvailHandler handler) override { onTriggerAvail_ = std::move(handler); }

  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override;
  std::size_t ReadWaiting() override;
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;

  // Once *stop reads true, nothing more is written to the device, whatever is queued or
  // still to come: a stop (SIGINT, SIGTERM) is final. The flag may be set from a signal
  // handler or another thread; it is read before every write.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

  std::uint64_t QueuedCount() const override { return queued_; }
  std::uint64_t AcceptedCount() const override { return accepted_; }

 private:
  bool Stopped() const { return stop_ != nullptr && stop_->load(); }
  void RequireOpen() const;
  [[noreturn]] void FailOpenPort() const;
  void OpenDevice(const std::string& device);
  void OnReadyRead();
  void SendHeld(std::string bytes);
  void SendUnsent();
  void DropUnsent();

  QSerialPort port_;
  PortAddress address_;
  TriggerAvailHandler onTriggerAvail_;
  // The port closed itself because its device went away; cleared by Close and Open.
  bool gone_ = false;
  HeldOutput held_;
  // Bytes the driver has not taken yet, in order; written when the device can take more
  // (writable_), after a look at the stop flag. Never handed to QSerialPort's own queue
  // while writable_ exists.
  std::string unsent_;
  std::unique_ptr<QSocketNotifier> writable_;
  // A write the system refused; the next call that sends says so.
  std::string writeError_;
  std::uint64_t queued_ = 0;
  std::uint64_t accepted_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

}  // namespace qv::serial
