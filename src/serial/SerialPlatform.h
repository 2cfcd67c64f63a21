// The parts of opening a serial device that differ between systems, for QtPortBackend, and
// what a user who may not open one is told. One implementation file of each pair is built,
// chosen by the build. Windows has a backend of its own (WinPortBackend) and builds
// DeviceOwnerOf and PermissionHint alone.
#pragma once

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

// The type of QSerialPort::handle() where QtPortBackend is built: a file descriptor.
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

}  // namespace qv::serial
