// The parts of opening a serial device that differ between systems, for QtComPort. One
// implementation file of each pair is built, chosen by the build. Windows has an adapter
// of its own (WinComPort) and builds DeviceOwnerOf and PermissionHint alone.
#pragma once

#include <QSocketNotifier>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "upgrade/Advice.h"

namespace qv::serial {

// Why this user cannot open the device at all, found before the device is opened.
struct DeviceAccessProblem {
  bool missing = false;  // no such device
  bool denied = false;   // the device exists but this user may not open it
  std::string text;      // the system's own text unless missing
};

// The type of QSerialPort::handle() where QtComPort is built: a file descriptor.
using SerialHandle = int;

// nullopt when nothing speaks against opening the device.
std::optional<DeviceAccessProblem> CheckDeviceAccess(const std::string& device);

// Who owns device and who runs this program, as the system says; only the user where the
// system does not grant devices to groups.
qv::DeviceOwner DeviceOwnerOf(const std::string& device);

// What the user of a Permission advice can do about it, in one line.
std::string PermissionHint(const qv::Advice& advice);

// Takes an exclusive lock on the open device; false when another opener holds it.
bool LockDevice(SerialHandle handle);

// Asks the driver to hand received bytes on at once; a refusal is ignored.
void RequestLowLatency(SerialHandle handle);

// What one write to the driver came to.
struct DeviceWrite {
  bool stopped = false;     // the stop flag was set: nothing was written
  std::size_t written = 0;  // bytes the driver took; 0 when it takes nothing now
  std::string error;        // the system's text when the write failed outright
};

// Writes as much of data as the driver takes without blocking, unless stop is set; a stop
// signal cannot fall between that look and the write.
DeviceWrite WriteNow(SerialHandle handle, const char* data, std::size_t size,
                     const std::atomic<bool>* stop);

// Calls ready on this thread's event loop whenever the device can take more bytes, while
// enabled. nullptr where the system has no such watch: bytes then go through QSerialPort's
// own queue, which starts every write at once.
std::unique_ptr<QSocketNotifier> WatchWritable(SerialHandle handle);

}  // namespace qv::serial
