// GetDeviceCaps and ChangeDisplaySettingsA over the display the window
// system runs, and the record of the mode changes.
#include <cstddef>
#include <mutex>

#include "gdi/display_internal.h"
#include "qlp/display_settings.h"
#include "qlp/system.h"
#include "system/system_internal.h"
#include "user/window_system_internal.h"
#include "win32/advapi32.h"
#include "win32/display_settings.h"
#include "win32k/win32k_internal.h"

namespace qlp {
namespace {

// Answers capability queries and mode changes from one notion of the current mode: the running
// device's, or the registry's when no device runs. A change request is merged over that mode, may
// end early as a bad record, a test or an arranged failure, and otherwise reaches the running
// device before the registry. ChangeDisplaySettingsA then records the merged mode with the answer,
// whatever that answer was. The records and the count of arranged failures share one mutex, which
// is not held while the device changes its mode.
constexpr char kModeKey[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
// A mode record must reach this far (through dmDisplayFrequency).
constexpr std::size_t kLeastModeBytes = offsetof(DEVMODEA, dmDisplayFrequency) + sizeof(DWORD);

struct Changes {
  std::mutex mutex;
  std::vector<DisplayChange> records;
  // How many coming changes are to answer DISP_CHANGE_FAILED; a change uses one up once it is past
  // the size and CDS_TEST checks.
  unsigned failures = 0;
};

Changes& changes() {
  // Allocated once and never deleted, so the mutex and the records stay usable for code that runs
  // during static destruction.
  static Changes& c = *new Changes;
  return c;
}

// The display's mode: the running device's, else the one it would boot in.
win32k::DisplayMode currentMode() {
  win32k::DisplayMode mode;
  if (!win32k::runningMode(mode)) mode = win32k::registryMode();
  return mode;
}

// Stores the mode as the display's DefaultSettings, as the window system
// does on the system's behalf.
LONG storeMode(const win32k::DisplayMode& mode) {
  SystemAccess system;
  HKEY key = nullptr;
  LONG status =
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModeKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr);
  if (status != ERROR_SUCCESS) return status;
  const std::pair<const char*, DWORD> values[] = {{"DefaultSettings.XResolution", mode.width},
                                                  {"DefaultSettings.YResolution", mode.height},
                                                  {"DefaultSettings.BitsPerPel", mode.bitsPerPel},
                                                  {"DefaultSettings.VRefresh", mode.frequency}};
  for (const auto& [name, value] : values) {
    // After a failed write the remaining values are skipped and that error is returned; values
    // already written stay in the key.
    if (status == ERROR_SUCCESS) {
      status = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
  }
  RegCloseKey(key);
  return status;
}

LONG change(const DEVMODEA* record, DWORD flags, win32k::DisplayMode& wanted) {
  const win32k::DisplayMode current = currentMode();
  // Set before the first return, so a rejected record is still logged with a real mode.
  wanted = current;
  if (record == nullptr) {
    wanted = win32k::registryMode();
  } else {
    if (record->dmSize < kLeastModeBytes) return DISP_CHANGE_BADPARAM;
    // A field without its dmFields bit keeps the current value: at 1024x768, 32 bits, 75 Hz, a
    // record that sets just DM_PELSWIDTH to 800 asks for 800x768, 32 bits, 75 Hz.
    if ((record->dmFields & DM_PELSWIDTH) != 0) wanted.width = record->dmPelsWidth;
    if ((record->dmFields & DM_PELSHEIGHT) != 0) wanted.height = record->dmPelsHeight;
    if ((record->dmFields & DM_BITSPERPEL) != 0) wanted.bitsPerPel = record->dmBitsPerPel;
    if ((record->dmFields & DM_DISPLAYFREQUENCY) != 0) wanted.frequency = record->dmDisplayFrequency;
  }
  // A test ends here, so it changes neither device nor registry and uses up no arranged failure.
  if ((flags & CDS_TEST) != 0) return DISP_CHANGE_SUCCESSFUL;
  {
    Changes& c = changes();
    std::lock_guard lock(c.mutex);
    if (c.failures > 0) {
      --c.failures;
      return DISP_CHANGE_FAILED;
    }
  }
  win32k::DisplayMode running;
  // With no device running there is nothing to switch; the change counts as done and can still be
  // stored for the next boot.
  const LONG answer = win32k::runningMode(running) ? win32k::changeRunningMode(wanted) : DISP_CHANGE_SUCCESSFUL;
  if (answer != DISP_CHANGE_SUCCESSFUL) return answer;
  // Stored after the device took the mode, so a refused mode never reaches the registry. A null
  // record took its mode from there and is not written back.
  if (record != nullptr && (flags & CDS_UPDATEREGISTRY) != 0 && storeMode(wanted) != ERROR_SUCCESS) {
    return DISP_CHANGE_NOTUPDATED;
  }
  return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace

std::vector<DisplayChange> displayChanges() {
  Changes& c = changes();
  std::lock_guard lock(c.mutex);
  return c.records;
}

void clearDisplayChanges() {
  Changes& c = changes();
  std::lock_guard lock(c.mutex);
  c.records.clear();
}

void failDisplayChanges(unsigned count) {
  Changes& c = changes();
  std::lock_guard lock(c.mutex);
  c.failures = count;
}

namespace detail {

void resetDisplayChanges() {
  Changes& c = changes();
  std::lock_guard lock(c.mutex);
  c.records.clear();
  c.failures = 0;
}

}  // namespace detail
}  // namespace qlp

extern "C" {

int GetDeviceCaps(HDC dc, int index) {
  if (qlp::detail::windowOfDc(dc) == nullptr) return 0;
  qlp::detail::displayDriver();  // a GDI call that needs the display boots it
  // Read after the boot, so a device that has just started answers with its own mode.
  const qlp::win32k::DisplayMode mode = qlp::currentMode();
  switch (index) {
    case HORZRES: return static_cast<int>(mode.width);
    case VERTRES: return static_cast<int>(mode.height);
    case BITSPIXEL: return static_cast<int>(mode.bitsPerPel);
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case VREFRESH: return static_cast<int>(mode.frequency);
    default: return 0;
  }
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  qlp::win32k::DisplayMode wanted;
  const LONG answer = qlp::change(mode, flags, wanted);
  // Locked after change() has returned, because change() takes the same non-recursive mutex.
  qlp::Changes& c = qlp::changes();
  std::lock_guard lock(c.mutex);
  c.records.push_back({wanted.width, wanted.height, wanted.bitsPerPel, wanted.frequency, flags, answer});
  return answer;
}

}  // extern "C"
