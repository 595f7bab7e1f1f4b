// Win32 GDI calls that reach the display's driver: escapes, pixel formats
// and buffer swaps (the pixel-format and swap calls, with the descriptors,
// are in ql/windows.h).
#pragma once

#include "win32/types.h"

// Escape numbers the system itself knows.
inline constexpr int QUERYESCSUPPORT = 8;
inline constexpr int OPENGL_CMD = 4352;
inline constexpr int OPENGL_GETINFO = 4353;

inline constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

extern "C" {
// Hands the display's driver a private copy of the cbInput input bytes and a
// zeroed output buffer of cbOutput bytes, copied back to the caller after
// the driver returns; answers the driver's result (0 when the escape cannot
// be delivered).
QLP_API int ExtEscape(HDC dc, int escape, int cbInput, LPCSTR input, int cbOutput, LPSTR output);
}
