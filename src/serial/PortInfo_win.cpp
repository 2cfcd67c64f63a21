// The ports Windows knows of, from SetupAPI: each present device of the Ports and Modem
// classes (and any other that offers the COM port interface) with a PortName "COMn" in
// its device key; what it says of itself; the USB ids from its instance id, or from its
// parent's for a function of a composite device.
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <set>

#include "serial/PortInfo.h"
#include "image/WideText.h"

namespace qv::serial {

namespace {

// GUID_DEVCLASS_PORTS, GUID_DEVCLASS_MODEM and GUID_DEVINTERFACE_COMPORT, spelled out so
// that no INITGUID dance is needed for three constants.
constexpr GUID kPortsClass{0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kModemClass{0x4d36e96d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kComPortInterface{0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

// A string up to its first NUL.
std::wstring Terminated(const wchar_t* text, std::size_t max) {
  std::size_t length = 0;
  while (length < max && text[length] != L'\0') ++length;
  return std::wstring(text, length);
}

std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[512] = {};
  DWORD type = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - sizeof(wchar_t),
                                           nullptr) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  return Utf8FromWide(Terminated(buffer, std::size(buffer)));
}

std::wstring PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result = ::RegQueryValueExW(key, L"PortName", nullptr, &type,
                                         reinterpret_cast<BYTE*>(buffer), &size);
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return Terminated(buffer, std::size(buffer));
}

std::string InstanceId(DEVINST instance) {
  wchar_t buffer[MAX_DEVICE_ID_LEN + 1] = {};
  if (::CM_Get_Device_IDW(instance, buffer, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return Utf8FromWide(Terminated(buffer, std::size(buffer)));
}

// The device's own ids, or those of the nearest parent that has them (a USB composite
// device's function carries "MI_00" in place of a serial number).
DeviceIds UsbIds(DEVINST instance) {
  DeviceIds ids = ParseInstanceId(InstanceId(instance));
  for (int level = 0; level < 3 && (!ids.vendorId || ids.serialNumber.empty()); ++level) {
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS) break;
    instance = parent;
    const DeviceIds up = ParseInstanceId(InstanceId(instance));
    if (!up.vendorId) continue;
    if (!ids.vendorId) {
      ids.vendorId = up.vendorId;
      ids.productId = up.productId;
    }
    if (ids.serialNumber.empty()) ids.serialNumber = up.serialNumber;
  }
  return ids;
}

void Collect(const GUID& guid, DWORD flags, std::set<std::wstring>& seen,
             std::vector<SystemPortInfo>& ports) {
  const HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | flags);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    const std::wstring name = PortName(set, device);
    if (name.rfind(L"COM", 0) != 0 || !seen.insert(name).second) continue;
    SystemPortInfo port;
    port.device = Utf8FromWide(name);
    port.description = Property(set, device, SPDRP_DEVICEDESC);
    port.manufacturer = Property(set, device, SPDRP_MFG);
    const DeviceIds ids = UsbIds(device.DevInst);
    port.vendorId = ids.vendorId;
    port.productId = ids.productId;
    port.serialNumber = ids.serialNumber;
    ports.push_back(std::move(port));
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

std::vector<SystemPortInfo> AvailablePortInfo() {
  std::vector<SystemPortInfo> ports;
  std::set<std::wstring> seen;
  Collect(kPortsClass, 0, seen, ports);
  Collect(kModemClass, 0, seen, ports);
  Collect(kComPortInterface, DIGCF_DEVICEINTERFACE, seen, ports);
  return ports;
}

}  // namespace qv::serial
