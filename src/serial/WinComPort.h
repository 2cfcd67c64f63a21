// ComPort over the Win32 API, for Windows, where QtSerialPort is not at hand: the port
// opened with CreateFileW for exclusive use, the instrument's line settings in its DCB
// (115200 baud, 8 data bits, no parity, 1 stop bit, RTS/CTS handshake, DTR raised), and
// overlapped reads and writes whose completions reach the Qt event loop through
// QWinEventNotifier. All calls on the UI thread, as ComPort says.
//
// Reading: one overlapped read of a single byte is kept pending with every time-out zero
// ("wait until filled"). Its completion says that data has come; the rest, as much as
// ClearCommError says the driver holds, is then read at once, the single-byte read is
// armed again, and the data event is raised. Windows serves that pattern as any other,
// and wine serves it on a pseudo-terminal too, where it completes neither WaitCommEvent nor
// a "return on the first byte" read.
#pragma once

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/ComPort.h"
#include "serial/HeldOutput.h"
#include "serial/PortAddress.h"

namespace qv::serial {

class WinComPort final : public QObject, public ComPort {
 public:
  explicit WinComPort(QObject* parent = nullptr);
  ~WinComPort() override;

  void SetComNumber(std::uint16_t number) override;
  std::uint16_t ComNumber() const override { return address_.Number(); }
  void SetDevice(const std::string& device) override { address_.SetDevice(device); }
  std::string DeviceName() const override;
  void Open() override;
  void Close() override;
  bool IsOpen() const override;
  std::uint64_t QueuedCount() const override { return queuedCount_; }
  std::uint64_t AcceptedCount() const override { return acceptedCount_; }
  void SetTriggerAvail(TriggerAvailHandler handler) override { onTriggerAvail_ = std::move(handler); }

  void PutString(std::string_view text) override;
  void PutChar(std::uint8_t byte) override;
  std::size_t InCount() const override;
  std::size_t ReadWaiting() override;
  std::uint8_t GetChar() override;
  void FlushOutBuffer() override;
  void FlushInBuffer() override;

  // Once *stop reads true, nothing more is written to the device, whatever is queued or
  // still to come: a stop (Ctrl+C, Ctrl+Break) is final. The flag is read before every
  // write; set it with RaiseStop so that no write straddles the moment it is set.
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

 private:
  struct Io;

  bool Stopped() const { return stop_ != nullptr && stop_->load(); }
  void RequireOpen() const;
  [[noreturn]] void FailOpenPort(unsigned long error);
  std::size_t Unread() const { return in_.size() - inPos_; }
  void ArmRead();
  std::optional<char> TakeCompletedRead();
  void OnReadDone();
  bool DrainDriver();
  void RaiseDataEvent();
  void StartWrite();
  void OnWriteDone();
  void DeviceGone();
  void CloseDevice();
  void SendHeld(std::string bytes);

  std::unique_ptr<Io> io_;
  PortAddress address_;
  TriggerAvailHandler onTriggerAvail_;
  // The port closed itself because its device went away; cleared by Close and Open.
  bool gone_ = false;
  // Received bytes; those before inPos_ have been read.
  std::string in_;
  std::size_t inPos_ = 0;
  HeldOutput held_;
  // Bytes waiting for the write in flight to finish.
  std::string waiting_;
  // Bytes queued since the port was opened, and those the driver took of them.
  std::uint64_t queuedCount_ = 0;
  std::uint64_t acceptedCount_ = 0;
  const std::atomic<bool>* stop_ = nullptr;
};

// Sets stop for good, at a moment when no WinComPort write is between its look at the flag
// and the write itself: a Ctrl+C handled on the console's own thread cannot let one more
// frame leave behind it. Any thread.
void RaiseStop(std::atomic<bool>& stop);

// How a failed CreateFileW of a port is reported: Held when another program has it
// (ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION), Missing when there is no such device,
// SystemError (with SystemErrorText) for anything else.
SerialErrorKind OpenErrorKind(unsigned long error);

// Whether a device that opened but refuses serial settings is no serial port at all
// (ERROR_INVALID_FUNCTION and the like: a file, NUL, or a COM name wine maps to nothing).
bool IsNotASerialPortError(unsigned long error);

// Whether error, from a read or a write of an open port, means that its device has gone
// (a USB adapter pulled out).
bool IsDeviceGoneError(unsigned long error);

// The system's own text for error, in UTF-8, without the line break Windows ends it with.
std::string SystemErrorText(unsigned long error);

// The path CreateFileW opens for a port's device: "COM3" and "COM12" as "\\.\COM3" and
// "\\.\COM12" (the only form that reaches ports above 9); a path given whole as it is.
std::wstring DevicePath(const std::string& device);

}  // namespace qv::serial
