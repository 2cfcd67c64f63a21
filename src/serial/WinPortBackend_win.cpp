#include "serial/WinPortBackend.h"

#include <QWinEventNotifier>

#include <windows.h>

#include <algorithm>
#include <set>
#include <utility>

#include "image/WideText.h"
#include "upgrade/Protocol.h"

namespace qv::serial {

namespace {

// Every time-out zero: a read waits until it is filled, a write until it is done.
constexpr COMMTIMEOUTS kWaitUntilFilled{0, 0, 0, 0, 0};
// What one read takes from the driver at most, and how long a read of bytes the driver
// said it holds may take before it is cancelled (milliseconds).
constexpr std::size_t kDrainChunk = 4096;
constexpr DWORD kDrainWait = 100;

// The devices this process has open, by their upper-case path. Windows refuses a second
// open of a COM port itself; wine does not, so the second opener in this process is told
// here, alike everywhere.
std::set<std::wstring>& DevicesOpenHere() {
  static std::set<std::wstring> devices;
  return devices;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// SetCommTimeouts takes its argument by a pointer to non-const.
bool SetTimeouts(HANDLE handle, COMMTIMEOUTS timeouts) { return ::SetCommTimeouts(handle, &timeouts); }

// The instrument's line: 115200 8N1, the driver holding RTS low while its input queue is
// full and sending only while CTS is high, DTR raised, no software flow control, and no
// halt of reads and writes after a line error.
bool SetLine(HANDLE handle) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) return false;
  dcb.BaudRate = static_cast<DWORD>(protocol::kBaudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  return ::SetCommState(handle, &dcb) && SetTimeouts(handle, kWaitUntilFilled);
}

// The system's own text for error, in UTF-8, without the line break Windows ends it with.
std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = size > 0 && buffer != nullptr ? std::wstring(buffer, size) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(error);
  return Utf8FromWide(text);
}

}  // namespace

SerialError WinFailure(WinStage stage, unsigned long error) {
  switch (stage) {
    case WinStage::Open:
      switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
          return SerialError(SerialErrorKind::Held);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
          return SerialError(SerialErrorKind::Missing);
        default:
          break;
      }
      break;
    // A device that opened but refuses serial settings is no serial port at all: a file,
    // NUL, or a COM name wine maps to nothing.
    case WinStage::Configure:
      switch (error) {
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_HANDLE:
          return SerialError(SerialErrorKind::Missing);
        default:
          break;
      }
      break;
    case WinStage::Transfer:
      switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_GEN_FAILURE:
        case ERROR_INVALID_HANDLE:
        case ERROR_NOT_READY:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_BROKEN_PIPE:
          return SerialError(SerialErrorKind::DeviceGone, SystemErrorText(error));
        default:
          break;
      }
      break;
  }
  return SerialError(SerialErrorKind::SystemError, SystemErrorText(error));
}

std::wstring DevicePath(const std::string& device) {
  const std::wstring wide = WideFromUtf8(device).value_or(std::wstring());
  if (wide.rfind(L"\\\\", 0) == 0) return wide;
  return L"\\\\.\\" + wide;
}

// The handle and the two overlapped operations that can be in flight, each with its
// event and the notifier that brings its completion to the event loop.
struct WinPortBackend::Io {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring key;  // the entry in DevicesOpenHere

  HANDLE readEvent = nullptr;
  OVERLAPPED readOv{};
  unsigned char readByte = 0;
  bool readPending = false;
  std::unique_ptr<QWinEventNotifier> readNotifier;

  HANDLE drainEvent = nullptr;

  HANDLE writeEvent = nullptr;
  OVERLAPPED writeOv{};
  std::string writing;  // the bytes of the write in flight; they must live until it ends
  bool writePending = false;
  std::unique_ptr<QWinEventNotifier> writeNotifier;
};

WinPortBackend::WinPortBackend() : io_(std::make_unique<Io>()) {
  io_->readEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io_->drainEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io_->writeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io_->readNotifier = std::make_unique<QWinEventNotifier>(io_->readEvent);
  io_->writeNotifier = std::make_unique<QWinEventNotifier>(io_->writeEvent);
  io_->readNotifier->setEnabled(false);
  io_->writeNotifier->setEnabled(false);
  QObject::connect(io_->readNotifier.get(), &QWinEventNotifier::activated, io_->readNotifier.get(),
                   [this] { OnReadDone(); });
  QObject::connect(io_->writeNotifier.get(), &QWinEventNotifier::activated, io_->writeNotifier.get(),
                   [this] { OnWriteDone(); });
}

WinPortBackend::~WinPortBackend() {
  Close();
  io_->readNotifier.reset();
  io_->writeNotifier.reset();
  ::CloseHandle(io_->readEvent);
  ::CloseHandle(io_->drainEvent);
  ::CloseHandle(io_->writeEvent);
}

bool WinPortBackend::IsOpen() const { return io_->handle != INVALID_HANDLE_VALUE; }

void WinPortBackend::Open(const std::string& device) {
  const std::wstring path = DevicePath(device);
  std::wstring key = Upper(path);
  if (DevicesOpenHere().count(key) != 0) throw SerialError(SerialErrorKind::Held);

  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw WinFailure(WinStage::Open, ::GetLastError());
  if (!SetLine(handle)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    throw WinFailure(WinStage::Configure, error);
  }
  io_->handle = handle;
  io_->key = std::move(key);
  DevicesOpenHere().insert(io_->key);
  in_.clear();
  inPos_ = 0;
  io_->readNotifier->setEnabled(true);
  io_->writeNotifier->setEnabled(true);
  ArmRead();
}

void WinPortBackend::Close() { CloseDevice(); }

// Ends whatever is in flight before the handle goes: the kernel writes into readByte and
// reads from writing until an operation has ended.
void WinPortBackend::CloseDevice() {
  if (!IsOpen()) return;
  io_->readNotifier->setEnabled(false);
  io_->writeNotifier->setEnabled(false);
  ::CancelIoEx(io_->handle, nullptr);
  DWORD count = 0;
  if (io_->readPending) ::GetOverlappedResult(io_->handle, &io_->readOv, &count, TRUE);
  if (io_->writePending) ::GetOverlappedResult(io_->handle, &io_->writeOv, &count, TRUE);
  io_->readPending = false;
  io_->writePending = false;
  io_->writing.clear();
  ::CloseHandle(io_->handle);
  io_->handle = INVALID_HANDLE_VALUE;
  DevicesOpenHere().erase(io_->key);
  io_->key.clear();
  ::ResetEvent(io_->readEvent);
  ::ResetEvent(io_->writeEvent);
  in_.clear();
  inPos_ = 0;
}

// The device went away under an open port: nothing more will come from it. Closed, the
// run ends by its reply window, and whatever uses the port is told it is gone.
void WinPortBackend::Gone(unsigned long error) {
  CloseDevice();
  SerialError failure = WinFailure(WinStage::Transfer, error);
  if (failure.Kind() != SerialErrorKind::DeviceGone) {
    failure = SerialError(SerialErrorKind::DeviceGone, failure.what());
  }
  if (events_.failed) events_.failed(failure);
}

// ---- Reading ---------------------------------------------------------------------------

// The single byte that tells of new data. Not armed while the engine has a full buffer
// unread: the driver's queue then fills and its handshake drops RTS, holding the
// instrument off instead of losing bytes.
void WinPortBackend::ArmRead() {
  if (!IsOpen() || io_->readPending) return;
  if (Unread() >= static_cast<std::size_t>(protocol::kInputBufferSize)) return;
  io_->readOv = OVERLAPPED{};
  io_->readOv.hEvent = io_->readEvent;
  // Done at once or pending, the event is set when the byte is in, and the notifier
  // reports it; one path for both.
  if (::ReadFile(io_->handle, &io_->readByte, 1, nullptr, &io_->readOv) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    io_->readPending = true;
    return;
  }
  Gone(::GetLastError());
}

void WinPortBackend::OnReadDone() {
  if (!IsOpen() || !io_->readPending) return;
  DWORD count = 0;
  if (!::GetOverlappedResult(io_->handle, &io_->readOv, &count, FALSE)) {
    const DWORD error = ::GetLastError();
    // An activation left over from a read that has since been armed anew.
    if (error == ERROR_IO_INCOMPLETE) return;
    io_->readPending = false;
    Gone(error);
    return;
  }
  // Consumed: a manual-reset event left set would wake the notifier again and again.
  ::ResetEvent(io_->readEvent);
  io_->readPending = false;
  if (count == 1) in_.push_back(static_cast<char>(io_->readByte));
  if (!DrainDriver()) {
    Gone(::GetLastError());
    return;
  }
  ArmRead();
  if (IsOpen() && Unread() > 0 && events_.received) events_.received();
}

// Takes what else the driver holds, up to the engine's buffer. ClearCommError says how much
// that is, and a read of exactly that much is filled at once. Should one still not
// complete (wine has left such a read pending on a pseudo-terminal), it is cancelled after
// kDrainWait and what it did read is kept: the single-byte read reports whatever follows.
bool WinPortBackend::DrainDriver() {
  char chunk[kDrainChunk];
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(io_->handle, &errors, &status)) return false;
    const std::size_t limit = static_cast<std::size_t>(protocol::kInputBufferSize);
    const std::size_t room = limit - std::min(Unread(), limit);
    const auto want = static_cast<DWORD>(
        std::min({static_cast<std::size_t>(status.cbInQue), room, kDrainChunk}));
    if (want == 0) return true;
    OVERLAPPED ov{};
    ov.hEvent = io_->drainEvent;
    if (!::ReadFile(io_->handle, chunk, want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    if (::WaitForSingleObject(io_->drainEvent, kDrainWait) == WAIT_TIMEOUT) {
      ::CancelIoEx(io_->handle, &ov);
    }
    DWORD got = 0;
    if (!::GetOverlappedResult(io_->handle, &ov, &got, TRUE) &&
        ::GetLastError() != ERROR_OPERATION_ABORTED) {
      return false;
    }
    in_.append(chunk, got);
    if (got < want) return true;
  }
}

// The single-byte read, once it has completed, is over: its byte when it read one. A read
// that failed means the device went away (the port is closed then).
std::optional<char> WinPortBackend::TakeCompletedRead() {
  if (!io_->readPending || !HasOverlappedIoCompleted(&io_->readOv)) return std::nullopt;
  DWORD count = 0;
  const bool ok = ::GetOverlappedResult(io_->handle, &io_->readOv, &count, FALSE);
  const DWORD error = ::GetLastError();
  ::ResetEvent(io_->readEvent);
  io_->readPending = false;
  if (!ok) {
    Gone(error);
    return std::nullopt;
  }
  if (count != 1) return std::nullopt;
  return static_cast<char>(io_->readByte);
}

// What a completed single-byte read and the driver's queue hold, taken as OnReadDone would
// but without received: the caller reads the bytes itself. The notifier's activation for
// the completed read may still come; it finds the read armed anew and passes.
std::size_t WinPortBackend::TakeWaiting() {
  if (!IsOpen()) return 0;
  const std::optional<char> byte = TakeCompletedRead();
  if (!IsOpen()) return 0;
  if (byte) in_.push_back(*byte);
  if (!io_->readPending) {
    if (!DrainDriver()) {
      Gone(::GetLastError());
      return 0;
    }
    ArmRead();
  }
  return Available();
}

std::optional<std::uint8_t> WinPortBackend::ReadByte() {
  if (Unread() == 0) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(in_[inPos_++]);
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  } else if (inPos_ >= kDrainChunk && inPos_ * 2 >= in_.size()) {
    in_.erase(0, inPos_);
    inPos_ = 0;
  }
  // Room again after a full buffer: reading resumes.
  if (!io_->readPending) ArmRead();
  return byte;
}

void WinPortBackend::FlushIn() {
  in_.clear();
  inPos_ = 0;
  if (!::PurgeComm(io_->handle, PURGE_RXCLEAR)) throw WinFailure(WinStage::Transfer, ::GetLastError());
  // A byte the pending read has taken already came before the flush too.
  (void)TakeCompletedRead();
  ArmRead();
}

// ---- Writing ---------------------------------------------------------------------------

// The bytes are copied for the write: the kernel reads them until it has ended.
PortBackend::WriteResult WinPortBackend::Write(std::string_view bytes) {
  WriteResult result;
  if (io_->writePending || bytes.empty()) return result;
  io_->writing.assign(bytes);
  io_->writeOv = OVERLAPPED{};
  io_->writeOv.hEvent = io_->writeEvent;
  if (::WriteFile(io_->handle, io_->writing.data(), static_cast<DWORD>(io_->writing.size()), nullptr,
                  &io_->writeOv) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    io_->writePending = true;
    result.taken = bytes.size();
    return result;
  }
  const DWORD error = ::GetLastError();
  io_->writing.clear();
  result.error = WinFailure(WinStage::Transfer, error);
  if (result.error->Kind() == SerialErrorKind::DeviceGone) CloseDevice();
  return result;
}

void WinPortBackend::OnWriteDone() {
  if (!IsOpen() || !io_->writePending) return;
  DWORD written = 0;
  const bool ok = ::GetOverlappedResult(io_->handle, &io_->writeOv, &written, FALSE);
  const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  ::ResetEvent(io_->writeEvent);
  io_->writePending = false;
  const std::size_t size = io_->writing.size();
  io_->writing.clear();
  // A purge of the output ends the write in flight; what was queued after it goes on.
  if (error == ERROR_OPERATION_ABORTED || (ok && written == size)) {
    if (events_.writable) events_.writable();
    return;
  }
  if (ok) {
    // With every time-out zero a write ends only when it is done: bytes it left over were
    // lost, which is a failure of the port and not a success.
    if (events_.failed) {
      events_.failed(SerialError(SerialErrorKind::SystemError,
                                 "the port's driver wrote " + std::to_string(written) + " of " +
                                     std::to_string(size) + " bytes"));
    }
    return;
  }
  const SerialError failure = WinFailure(WinStage::Transfer, error);
  if (failure.Kind() == SerialErrorKind::DeviceGone) CloseDevice();
  if (events_.failed) events_.failed(failure);
}

void WinPortBackend::FlushOut() {
  if (!::PurgeComm(io_->handle, PURGE_TXABORT | PURGE_TXCLEAR)) {
    throw WinFailure(WinStage::Transfer, ::GetLastError());
  }
}

}  // namespace qv::serial
