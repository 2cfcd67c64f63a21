// ComPort over QSerialPort, with the instrument's line settings: 115200 baud, 8 data bits,
// no parity, 1 stop bit, RTS/CTS handshake, DTR raised, exclusive use.
#pragma once

#include <QObject>
#include <QSerialPort>

#include <string>

#include "app/ComPort.h"

namespace qv::app {

class QtComPort final : public QObject, public ComPort {
  Q_OBJECT

 public:
  explicit QtComPort(QObject* parent = nullptr);
  ~QtComPort() override;

  void SetComNumber(std::uint16_t number) override;
  std::uint16_t ComNumber() const override { return number_; }
  void Open() override;
  void Close() override;
  bool IsOpen() const override { return port_.isOpen(); }
  void SetTriggerAvail(TriggerAvailHandler handler) override { onTriggerAvail_ = std::move(handler); }

  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override;
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;

 private:
  void RequireOpen() const;
  [[noreturn]] void FailOpenPort() const;
  void OpenDevice(const std::string& device);
  void OnReadyRead();
  void SendHeld();

  QSerialPort port_;
  std::uint16_t number_ = 0;
  TriggerAvailHandler onTriggerAvail_;
  // The port closed itself because its device went away; cleared by Close and Open.
  bool gone_ = false;
  // Bytes queued while a data event is being handled, and how deeply such events nest.
  std::string held_;
  int handlingDepth_ = 0;
};

}  // namespace qv::app
