// The parts of opening a serial device that differ between systems. One implementation
// file of each pair is built, chosen by the build.
#pragma once

#include <QtGlobal>

#include <optional>
#include <string>

namespace qv::app {

// Why this user cannot open the device at all, found before the device is opened.
struct DeviceAccessProblem {
  bool missing = false;  // no such device
  std::string text;      // the system's own text otherwise
};

// nullopt when nothing speaks against opening the device.
std::optional<DeviceAccessProblem> CheckDeviceAccess(const std::string& device);

// Takes an exclusive lock on the open device; false when another opener holds it.
bool LockDevice(qintptr handle);

// Asks the driver to hand received bytes on at once; a refusal is ignored.
void RequestLowLatency(qintptr handle);

}  // namespace qv::app
