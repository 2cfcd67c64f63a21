// The backend over the Win32 API, for Windows, where QtSerialPort is not at hand: the port
// opened with CreateFileW for exclusive use, the instrument's line settings in its DCB, and
// overlapped reads and writes whose completions reach the Qt event loop through
// QWinEventNotifier.
//
// Reading: one overlapped read of a single byte is kept pending with every time-out zero
// ("wait until filled"). Its completion says that data has come; the rest, as much as
// ClearCommError says the driver holds, is then read at once, the single-byte read is
// armed again, and received is raised. Windows serves that pattern as any other, and wine
// serves it on a pseudo-terminal too, where it completes neither WaitCommEvent nor a
// "return on the first byte" read.
//
// Writing: one overlapped write at a time. The driver has the bytes of a write from the
// moment WriteFile has started it; the next Write is taken once it has ended.
#pragma once

#include <memory>
#include <string>

#include "serial/PortBackend.h"

namespace qv::serial {

class WinPortBackend final : public PortBackend {
 public:
  WinPortBackend();
  ~WinPortBackend() override;

  void SetEvents(Events events) override { events_ = std::move(events); }
  void Open(const std::string& device) override;
  void Close() override;
  bool IsOpen() const override;
  WriteResult Write(std::string_view bytes) override;
  std::size_t Available() const override { return IsOpen() ? Unread() : 0; }
  std::optional<std::uint8_t> ReadByte() override;
  std::size_t TakeWaiting() override;
  void FlushIn() override;
  void FlushOut() override;

 private:
  struct Io;

  std::size_t Unread() const { return in_.size() - inPos_; }
  void ArmRead();
  std::optional<char> TakeCompletedRead();
  void OnReadDone();
  bool DrainDriver();
  void OnWriteDone();
  void Gone(unsigned long error);
  void CloseDevice();

  std::unique_ptr<Io> io_;
  Events events_;
  // Received bytes; those before inPos_ have been read.
  std::string in_;
  std::size_t inPos_ = 0;
};

// Where a failure came from: CreateFileW, the line settings of a device that opened, or a
// read, write or purge of the open port.
enum class WinStage { Open, Configure, Transfer };

// The one place where this backend turns a system error code into a kind and a text: Held
// when another program has the port, Missing when there is no such port (or what opened is
// no serial port at all), DeviceGone when the device of an open port went away (a USB
// adapter pulled out), SystemError with the system's own text, in UTF-8 on one line,
// for anything else.
SerialError WinFailure(WinStage stage, unsigned long error);

// The path CreateFileW opens for a port's device: "COM3" and "COM12" as "\\.\COM3" and
// "\\.\COM12" (the only form that reaches ports above 9); a path given whole as it is.
std::wstring DevicePath(const std::string& device);

}  // namespace qv::serial
