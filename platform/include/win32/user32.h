// Win32 window-manager calls: windows, device contexts and the display
// devices (GetDC, ReleaseDC and GetClientRect are in ql/windows.h). Windows
// themselves are created, moved and destroyed through the machine's own calls
// (qlp/window_system.h); there is no message loop.
#pragma once

#include "win32/types.h"

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_DC_NOT_FOUND = 1425;

// One display device as EnumDisplayDevicesA describes it. cb is set by the
// caller; a record of the older size (without DeviceID and DeviceKey, 168
// bytes) is filled as far as it goes.
struct DISPLAY_DEVICEA {
  DWORD cb;
  CHAR DeviceName[32];
  CHAR DeviceString[128];
  DWORD StateFlags;
  CHAR DeviceID[128];
  CHAR DeviceKey[128];
};
using PDISPLAY_DEVICEA = DISPLAY_DEVICEA*;

inline constexpr DWORD DISPLAY_DEVICE_ATTACHED_TO_DESKTOP = 0x00000001;
inline constexpr DWORD DISPLAY_DEVICE_PRIMARY_DEVICE = 0x00000004;

static_assert(sizeof(DISPLAY_DEVICEA) == 424);
static_assert(offsetof(DISPLAY_DEVICEA, DeviceString) == 36);
static_assert(offsetof(DISPLAY_DEVICEA, StateFlags) == 164);
static_assert(offsetof(DISPLAY_DEVICEA, DeviceID) == 168);

extern "C" {
QLP_API HWND GetDesktopWindow();
QLP_API HWND GetForegroundWindow();

QLP_API HWND WindowFromDC(HDC dc);

QLP_API BOOL EnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA displayDevice,
                                 DWORD flags);
}
