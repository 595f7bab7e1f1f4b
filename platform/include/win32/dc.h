// Device contexts made by name: CreateDCA for a display device that
// EnumDisplayDevicesA lists ("DISPLAY" and its DeviceName, or NULL for the
// desktop), whose escapes go to the machine's display driver; DeleteDC.
#pragma once

#include "win32/types.h"

extern "C" {
// port and mode are not used.
QLP_API HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* mode);
QLP_API BOOL DeleteDC(HDC dc);
}
