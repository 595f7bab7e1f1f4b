// The display devices of the machine (the board's, unless a test lists
// others) and the device contexts made for them by name.
#include "qlp/display_devices.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "win32/dc.h"
#include "win32/kernel32.h"
#include "win32/user32.h"

namespace {

// The record without DeviceID and DeviceKey.
constexpr DWORD kShortRecord = offsetof(DISPLAY_DEVICEA, DeviceID);

struct Devices {
  std::mutex mutex;
  // Unset means the board's own device is reported, while a set but empty list means a machine
  // with no display device at all.
  std::optional<std::vector<qlp::DisplayDeviceEntry>> listed;
};

// The object is never deleted, so calls made while other statics are torn down at exit still find
// it.
Devices& devices() {
  static Devices& d = *new Devices;
  return d;
}

template <std::size_t N>
void copyText(CHAR (&field)[N], const std::string& text) {
  // One place is kept for the terminator: with a field of 32, a text of 40 characters is cut to
  // 31.
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

namespace qlp {

void setDisplayDevices(std::optional<std::vector<DisplayDeviceEntry>> listed) {
  Devices& d = devices();
  std::lock_guard lock(d.mutex);
  d.listed = std::move(listed);
}

std::vector<DisplayDeviceEntry> displayDevices() {
  Devices& d = devices();
  std::lock_guard lock(d.mutex);
  // A copy leaves the lock, so callers can walk the list while another thread replaces it.
  if (d.listed) return *d.listed;
  return {DisplayDeviceEntry{kBoardDeviceName, kBoardDeviceString,
                             DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE}};
}

}  // namespace qlp

extern "C" BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA displayDevice,
                                    DWORD /*flags*/) {
  // Only adapters are enumerated (a device name asks for its monitors).
  if (device != nullptr) return FALSE;
  const std::vector<qlp::DisplayDeviceEntry> listed = qlp::displayDevices();
  // Running past the end is how a caller's loop stops, so no error code is set; this comes before
  // the checks on the record.
  if (index >= listed.size()) return FALSE;
  if (displayDevice == nullptr || displayDevice->cb < kShortRecord) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const qlp::DisplayDeviceEntry& entry = listed[index];
  DISPLAY_DEVICEA record{};
  // The copy below overwrites the caller's whole header, so its cb is carried over.
  record.cb = displayDevice->cb;
  copyText(record.DeviceName, entry.name);
  copyText(record.DeviceString, entry.description);
  record.StateFlags = entry.flags;
  // Just two sizes are written: a cb between the short and the full record gets the short one, and
  // a larger cb gets no more than the full one.
  std::size_t size = displayDevice->cb < sizeof record ? kShortRecord : sizeof record;
  std::memcpy(displayDevice, &record, size);
  return TRUE;
}

extern "C" HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR /*port*/, const void* /*mode*/) {
  if (driver == nullptr || std::strcmp(driver, "DISPLAY") != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (device != nullptr) {
    const std::vector<qlp::DisplayDeviceEntry> listed = qlp::displayDevices();
    // Names must match exactly, case included; a null device skips this check.
    if (std::none_of(listed.begin(), listed.end(),
                     [device](const qlp::DisplayDeviceEntry& entry) { return entry.name == device; })) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  return GetDC(GetDesktopWindow());
}

