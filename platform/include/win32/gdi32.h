// Win32 GDI calls that reach the display's driver: escapes, pixel formats
// and buffer swaps.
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

// The number of pixel formats of the display (0 on failure); fills the
// descriptor of format index when one is given.
QLP_API int DescribePixelFormat(HDC dc, int index, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);
// The pixel format of the DC's window, 0 while none is set.
QLP_API int GetPixelFormat(HDC dc);
// Sets the pixel format of the DC's window once; setting the same format
// again succeeds, another one fails.
QLP_API BOOL SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR* descriptor);
// The display's format that best matches the request, 0 when none does.
QLP_API int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request);
QLP_API BOOL SwapBuffers(HDC dc);
}
