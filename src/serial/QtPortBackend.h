// The backend over QSerialPort, for the systems where QtSerialPort is at hand (Linux and
// other POSIX systems). QSerialPort opens the device, sets the line and reads; bytes are
// written to the descriptor directly, never through QSerialPort's own queue, whose write
// notifier would drain it whatever the stop flag says.
#pragma once

#include <QSerialPort>
#include <QSocketNotifier>

#include <memory>
#include <string>

#include "serial/PortBackend.h"

namespace qv::serial {

class QtPortBackend final : public PortBackend {
 public:
  QtPortBackend();
  ~QtPortBackend() override;

  void SetEvents(Events events) override { events_ = std::move(events); }
  void Open(const std::string& device) override;
  void Close() override;
  bool IsOpen() const override { return port_.isOpen(); }
  WriteResult Write(std::string_view bytes) override;
  std::size_t Available() const override;
  std::optional<std::uint8_t> ReadByte() override;
  std::size_t TakeWaiting() override;
  void FlushIn() override;
  void FlushOut() override;

 private:
  void CloseDevice();
  void Flush(QSerialPort::Direction direction);

  QSerialPort port_;
  // Fires when the device can take more bytes; enabled while some wait.
  std::unique_ptr<QSocketNotifier> writable_;
  Events events_;
};

// Where a failure came from: the look at the device before it is opened, the open (and the
// lock) itself, or a transfer on the open port.
enum class PortStage { Access, Open, Transfer };

// The one place where this backend turns what the system said into a kind and a text.
// error is QSerialPort's name for it (PortErrorOfErrno for a system call's errno), text the
// system's own words.
SerialError PortFailure(PortStage stage, QSerialPort::SerialPortError error, const std::string& text);

// How QSerialPort names a system call's errno.
QSerialPort::SerialPortError PortErrorOfErrno(int error);

}  // namespace qv::serial
