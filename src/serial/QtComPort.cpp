#include "serial/QtComPort.h"

#include <QSignalBlocker>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "serial/SerialPlatform.h"
#include "upgrade/Protocol.h"

namespace qv::serial {

namespace {

[[noreturn]] void Fail(SerialErrorKind kind) { throw SerialError(kind); }

[[noreturn]] void Fail(SerialErrorKind kind, const QString& text) {
  throw SerialError(kind, text.toStdString());
}

}  // namespace

QtComPort::QtComPort(QObject* parent)
    : QObject(parent), held_(this, [this](std::string bytes) { SendHeld(std::move(bytes)); }) {
  port_.setBaudRate(protocol::kBaudRate);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::HardwareControl);
  // Qt stops reading the device once this much lies unread, so the driver's queue fills
  // and its handshake drops RTS: the instrument is held off instead of bytes being lost.
  port_.setReadBufferSize(protocol::kInputBufferSize);
  connect(&port_, &QSerialPort::readyRead, this, &QtComPort::OnReadyRead);
  // A device that goes away while open (a USB adapter pulled out, the far end of a
  // pseudo-terminal closed) reads as an I/O error or as the end of the file, which Qt
  // reports as a resource or a read error. Nothing more will come from it, and left open
  // its read notifier would fire without pause. Close it: the run then ends by its reply
  // window, and whatever uses the port afterwards is told that it is not open.
  connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
    const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
    if (gone && port_.isOpen()) {
      port_.close();
      gone_ = true;
    }
  });
}

QtComPort::~QtComPort() { Close(); }

void QtComPort::SetComNumber(std::uint16_t number) {
  const bool reopen = IsOpen();
  if (reopen) Close();
  address_.SetNumber(number);
  if (reopen) Open();
}

std::string QtComPort::DeviceName() const { return address_.Device().value_or(std::string()); }

void QtComPort::Open() {
  if (IsOpen()) return;
  const std::optional<std::string> device = address_.Device();
  if (!device) Fail(SerialErrorKind::Missing);
  if (const auto problem = CheckDeviceAccess(*device)) {
    if (problem->missing) Fail(SerialErrorKind::Missing);
    throw SerialError(problem->denied ? SerialErrorKind::NoPermission : SerialErrorKind::SystemError,
                      problem->text);
  }
  OpenDevice(*device);
  gone_ = false;
}

void QtComPort::OpenDevice(const std::string& device) {
  port_.setPortName(QString::fromStdString(device));
  if (!port_.open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = port_.error();
    const QString text = port_.errorString();
    port_.clearError();
    // The device was found readable and writable above, so a refusal now means somebody
    // holds it: its lock file, or TIOCEXCL (EBUSY).
    if (error == QSerialPort::PermissionError) Fail(SerialErrorKind::Held);
    if (error == QSerialPort::DeviceNotFoundError) Fail(SerialErrorKind::Missing);
    Fail(SerialErrorKind::SystemError, text);
  }
  if (!LockDevice(port_.handle())) {
    port_.close();
    Fail(SerialErrorKind::Held);
  }
  // Pseudo-terminals and some adapters have no modem lines; the instrument does not need
  // DTR to talk, so a refusal is not worth failing over.
  port_.setDataTerminalReady(true);
  RequestLowLatency(port_.handle());
  port_.clearError();
  queued_ = 0;
  accepted_ = 0;
  writeError_.clear();
  writable_ = WatchWritable(port_.handle());
  if (writable_) {
    connect(writable_.get(), &QSocketNotifier::activated, this, [this] { SendUnsent(); });
  }
}

void QtComPort::Close() {
  held_.Drop();
  DropUnsent();
  writable_.reset();
  gone_ = false;
  if (port_.isOpen()) port_.close();
  port_.clearError();
}

// A port that closed itself because its device went away says so by its kind; its text is
// the one of any closed port.
void QtComPort::RequireOpen() const {
  if (IsOpen()) {
    if (!writeError_.empty()) throw SerialError(SerialErrorKind::SystemError, writeError_);
    return;
  }
  if (gone_) throw SerialError(SerialErrorKind::DeviceGone, std::string(kErrNotOpen));
  Fail(SerialErrorKind::NotOpen);
}

// A failure of an open port: its device has gone when the system says the resource is.
void QtComPort::FailOpenPort() const {
  Fail(port_.error() == QSerialPort::ResourceError ? SerialErrorKind::DeviceGone
                                                    : SerialErrorKind::SystemError,
       port_.errorString());
}

// Bytes are held (HeldOutput) and written by this class itself, not through QSerialPort's
// queue: a record frame that answers an acknowledgement goes to the driver in one system
// call at once (QSerialPort's write notifier would send it one event-loop pass later, and
// its enabling and disabling cost two more passes per record), and a stop flag set
// meanwhile is seen before any byte leaves.
void QtComPort::PutString(std::string_view text) {
  RequireOpen();
  if (text.empty() || Stopped()) return;
  queued_ += text.size();
  held_.Hold(text);
}

// A record frame comes a byte at a time; each only joins the held bytes.
void QtComPort::PutChar(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (held_.InEvent() && IsOpen() && writeError_.empty() && !Stopped()) {
    ++queued_;
    held_.Hold(std::string_view(&c, 1));
    return;
  }
  PutString(std::string_view(&c, 1));
}

std::size_t QtComPort::InCount() const {
  return IsOpen() ? static_cast<std::size_t>(port_.bytesAvailable()) : 0;
}

std::size_t QtComPort::ReadWaiting() {
  if (!IsOpen()) return 0;
  // A wait of no time reads what the driver holds into the port's buffer; the data event it
  // would raise is held back, since the caller reads the bytes itself.
  const QSignalBlocker quiet(port_);
  port_.waitForReadyRead(0);
  return InCount();
}

std::uint8_t QtComPort::GetChar() {
  RequireOpen();
  char c = 0;
  if (!port_.getChar(&c)) Fail(SerialErrorKind::BufferEmpty);
  return static_cast<std::uint8_t>(c);
}

void QtComPort::FlushOutBuffer() {
  RequireOpen();
  held_.Drop();
  DropUnsent();
  if (!port_.clear(QSerialPort::Output)) FailOpenPort();
}

void QtComPort::FlushInBuffer() {
  RequireOpen();
  if (!port_.clear(QSerialPort::Input)) FailOpenPort();
}

void QtComPort::OnReadyRead() {
  if (!onTriggerAvail_) return;
  const qint64 waiting = port_.bytesAvailable();
  const auto count = static_cast<std::uint16_t>(
      std::min<qint64>(waiting, std::numeric_limits<std::uint16_t>::max()));
  held_.HandleEvent([&] { onTriggerAvail_(count); });
}

// The held bytes join whatever the driver has not taken yet, and as much as it takes now
// goes at once.
void QtComPort::SendHeld(std::string bytes) {
  if (!port_.isOpen() || Stopped()) {
    DropUnsent();
    return;
  }
  unsent_.append(bytes);
  SendUnsent();
}

// Writes the unsent bytes as far as the driver takes them, each time after a look at the
// stop flag; the rest waits for the device to become writable. Without a watch of the
// device (WatchWritable), QSerialPort's own queue takes the rest.
void QtComPort::SendUnsent() {
  if (unsent_.empty() || !port_.isOpen()) {
    DropUnsent();
    return;
  }
  const DeviceWrite result = WriteNow(port_.handle(), unsent_.data(), unsent_.size(), stop_);
  if (result.stopped) {
    DropUnsent();
    return;
  }
  if (!result.error.empty()) {
    writeError_ = result.error;
    DropUnsent();
    return;
  }
  accepted_ += result.written;
  unsent_.erase(0, result.written);
  if (unsent_.empty()) {
    if (writable_) writable_->setEnabled(false);
    return;
  }
  if (writable_) {
    writable_->setEnabled(true);
    return;
  }
  // A failure here shows through errorOccurred like any other write failure.
  accepted_ += unsent_.size();
  port_.write(unsent_.data(), static_cast<qint64>(unsent_.size()));
  unsent_.clear();
}

void QtComPort::DropUnsent() {
  unsent_.clear();
  if (writable_) writable_->setEnabled(false);
}

}  // namespace qv::serial
