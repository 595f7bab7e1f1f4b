// Win32 GDI calls that reach the display's driver: escapes, pixel formats
// and buffer swaps.
#pragma once

#include "win32/types.h"

// Escape numbers the system itself knows.
inline constexpr int QUERYESCSUPPORT = 8;
inline constexpr int OPENGL_CMD = 4352;
inline constexpr int OPENGL_GETINFO = 4353;

inline constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

// The description of a layer plane of a pixel format.
struct LAYERPLANEDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerPlane;
  BYTE bReserved;
  COLORREF crTransparent;
};
using PLAYERPLANEDESCRIPTOR = LAYERPLANEDESCRIPTOR*;
using LPLAYERPLANEDESCRIPTOR = LAYERPLANEDESCRIPTOR*;

static_assert(sizeof(LAYERPLANEDESCRIPTOR) == 32);
static_assert(offsetof(LAYERPLANEDESCRIPTOR, iLayerPlane) == 26);
static_assert(offsetof(LAYERPLANEDESCRIPTOR, crTransparent) == 28);

// Layer-plane flags and types.
inline constexpr DWORD LPD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD LPD_STEREO = 0x00000002;
inline constexpr DWORD LPD_SUPPORT_GDI = 0x00000010;
inline constexpr DWORD LPD_SUPPORT_OPENGL = 0x00000020;
inline constexpr DWORD LPD_SHARE_DEPTH = 0x00000040;
inline constexpr DWORD LPD_SHARE_STENCIL = 0x00000080;
inline constexpr DWORD LPD_SHARE_ACCUM = 0x00000100;
inline constexpr DWORD LPD_SWAP_EXCHANGE = 0x00000200;
inline constexpr DWORD LPD_SWAP_COPY = 0x00000400;
inline constexpr DWORD LPD_TRANSPARENT = 0x00001000;
inline constexpr BYTE LPD_TYPE_RGBA = 0;
inline constexpr BYTE LPD_TYPE_COLORINDEX = 1;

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
