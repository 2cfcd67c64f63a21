#include "serial/QtPortBackend.h"

#include <unistd.h>

#include <QSignalBlocker>

#include <cerrno>
#include <cstring>

#include "serial/SerialPlatform.h"
#include "upgrade/Protocol.h"

namespace qv::serial {

SerialError PortFailure(PortStage stage, QSerialPort::SerialPortError error, const std::string& text) {
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
      if (stage != PortStage::Transfer) return SerialError(SerialErrorKind::Missing);
      return SerialError(SerialErrorKind::DeviceGone, text);
    // Asked before the open, the system refuses this user; refused by the open itself after
    // that, the device is held: its lock file, TIOCEXCL (EBUSY) or another opener's lock.
    case QSerialPort::PermissionError:
      if (stage == PortStage::Access) return SerialError(SerialErrorKind::NoPermission, text);
      if (stage == PortStage::Open) return SerialError(SerialErrorKind::Held);
      return SerialError(SerialErrorKind::SystemError, text);
    // A device that goes away while open (a USB adapter pulled out, the far end of a
    // pseudo-terminal closed) reads as an I/O error or as the end of the file.
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
      if (stage == PortStage::Transfer) return SerialError(SerialErrorKind::DeviceGone, text);
      return SerialError(SerialErrorKind::SystemError, text);
    default:
      return SerialError(SerialErrorKind::SystemError, text);
  }
}

QSerialPort::SerialPortError PortErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return QSerialPort::DeviceNotFoundError;
    case EACCES:
    case EPERM:
    case EBUSY:
      return QSerialPort::PermissionError;
    case EIO:
    case ENXIO:
    case ENODEV:
      return QSerialPort::ResourceError;
    default:
      return QSerialPort::UnknownError;
  }
}

QtPortBackend::QtPortBackend() {
  port_.setBaudRate(protocol::kBaudRate);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::HardwareControl);
  // Qt stops reading the device once this much lies unread, so the driver's queue fills
  // and its handshake drops RTS: the instrument is held off instead of bytes being lost.
  port_.setReadBufferSize(protocol::kInputBufferSize);
  QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] {
    if (events_.received) events_.received();
  });
  // Nothing more will come from a device that went away, and left open its read notifier
  // would fire without pause: it is closed, and the shell told.
  QObject::connect(&port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError error) {
    if (!port_.isOpen()) return;
    const SerialError failure = PortFailure(PortStage::Transfer, error, port_.errorString().toStdString());
    if (failure.Kind() != SerialErrorKind::DeviceGone) return;
    // The error stays for a flush that failed this way to report.
    CloseDevice();
    if (events_.failed) events_.failed(failure);
  });
}

QtPortBackend::~QtPortBackend() { Close(); }

void QtPortBackend::Open(const std::string& device) {
  if (const auto problem = CheckDeviceAccess(device)) {
    const QSerialPort::SerialPortError error = problem->missing  ? QSerialPort::DeviceNotFoundError
                                               : problem->denied ? QSerialPort::PermissionError
                                                                 : QSerialPort::UnknownError;
    throw PortFailure(PortStage::Access, error, problem->text);
  }
  port_.setPortName(QString::fromStdString(device));
  if (!port_.open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = port_.error();
    const std::string text = port_.errorString().toStdString();
    port_.clearError();
    throw PortFailure(PortStage::Open, error, text);
  }
  if (!LockDevice(port_.handle())) {
    port_.close();
    throw PortFailure(PortStage::Open, QSerialPort::PermissionError, {});
  }
  // Pseudo-terminals and some adapters have no modem lines; the instrument does not need
  // DTR to talk, so a refusal is not worth failing over.
  port_.setDataTerminalReady(true);
  RequestLowLatency(port_.handle());
  port_.clearError();
  writable_ = std::make_unique<QSocketNotifier>(port_.handle(), QSocketNotifier::Write);
  writable_->setEnabled(false);
  QObject::connect(writable_.get(), &QSocketNotifier::activated, &port_, [this] {
    writable_->setEnabled(false);
    if (events_.writable) events_.writable();
  });
}

void QtPortBackend::Close() {
  CloseDevice();
  port_.clearError();
}

// The watch may be the very notifier whose signal led here (a write that found the device
// gone): it goes once that signal is over.
void QtPortBackend::CloseDevice() {
  if (writable_) {
    writable_->setEnabled(false);
    writable_.release()->deleteLater();
  }
  if (port_.isOpen()) port_.close();
}

// QSerialPort opens the device non-blocking, so this never waits; with CTS low the driver
// takes the bytes into its own queue until that is full, and then takes nothing (EAGAIN).
PortBackend::WriteResult QtPortBackend::Write(std::string_view bytes) {
  WriteResult result;
  const ssize_t n = ::write(port_.handle(), bytes.data(), bytes.size());
  const int error = errno;
  if (n >= 0) {
    result.taken = static_cast<std::size_t>(n);
  } else if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
    result.error = PortFailure(PortStage::Transfer, PortErrorOfErrno(error), std::strerror(error));
    if (result.error->Kind() == SerialErrorKind::DeviceGone) Close();
    return result;
  }
  if (result.taken < bytes.size()) writable_->setEnabled(true);
  return result;
}

std::size_t QtPortBackend::Available() const {
  return port_.isOpen() ? static_cast<std::size_t>(port_.bytesAvailable()) : 0;
}

std::optional<std::uint8_t> QtPortBackend::ReadByte() {
  char c = 0;
  if (!port_.getChar(&c)) return std::nullopt;
  return static_cast<std::uint8_t>(c);
}

// A wait of no time reads what the driver holds into the port's buffer; the readyRead it
// would emit is held back, since the caller reads the bytes itself.
std::size_t QtPortBackend::TakeWaiting() {
  if (!port_.isOpen()) return 0;
  {
    const QSignalBlocker quiet(port_);
    port_.waitForReadyRead(0);
  }
  return Available();
}

void QtPortBackend::FlushIn() { Flush(QSerialPort::Input); }

void QtPortBackend::FlushOut() {
  Flush(QSerialPort::Output);
  if (writable_) writable_->setEnabled(false);
}

void QtPortBackend::Flush(QSerialPort::Direction direction) {
  if (port_.clear(direction)) return;
  const SerialError failure =
      PortFailure(PortStage::Transfer, port_.error(), port_.errorString().toStdString());
  port_.clearError();
  throw failure;
}

}  // namespace qv::serial
