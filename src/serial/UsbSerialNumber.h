// The serial number of the USB adapter behind a serial device, for the service record.
#pragma once

#include <string>

namespace qv::serial {

// Empty when the device is no USB adapter, carries no serial number, or is not listed by
// the system. device may be a link (/dev/serial/by-id/...); it is compared as a file.
std::string UsbSerialNumber(const std::string& device);

}  // namespace qv::serial
