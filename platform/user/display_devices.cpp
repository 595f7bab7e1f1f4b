// The display devices of the machine: one, the board's.
#include <cstddef>
#include <cstring>

#include "win32/kernel32.h"
#include "win32/user32.h"

namespace {
constexpr char kDeviceName[] = "\\\\.\\DISPLAY1";
constexpr char kDeviceString[] = "Quorlane Brevane kq Series Video";
// The record without DeviceID and DeviceKey.
constexpr DWORD kShortRecord = offsetof(DISPLAY_DEVICEA, DeviceID);
}  // namespace

extern "C" BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA displayDevice,
                                    DWORD /*flags*/) {
  // Only adapters are enumerated (a device name asks for its monitors).
  if (device != nullptr || index != 0) return FALSE;
  if (displayDevice == nullptr || displayDevice->cb < kShortRecord) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DISPLAY_DEVICEA record{};
  record.cb = displayDevice->cb;
  std::memcpy(record.DeviceName, kDeviceName, sizeof kDeviceName);
  std::memcpy(record.DeviceString, kDeviceString, sizeof kDeviceString);
  record.StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;
  std::size_t size = displayDevice->cb < sizeof record ? kShortRecord : sizeof record;
  std::memcpy(displayDevice, &record, size);
  return TRUE;
}
