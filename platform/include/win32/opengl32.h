// The system OpenGL library: the wgl calls. The GL 1.1 functions it exports
// are declared in gl/gl.h; each forwards to the calling thread's current
// context.
#pragma once

#include "win32/types.h"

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

// Plane bits of wglSwapLayerBuffers.
inline constexpr UINT WGL_SWAP_MAIN_PLANE = 0x00000001;
inline constexpr UINT WGL_SWAP_OVERLAY1 = 0x00000002;

inline constexpr DWORD ERROR_BUSY = 170;

extern "C" {
QLP_API HGLRC wglCreateContext(HDC dc);
QLP_API HGLRC wglCreateLayerContext(HDC dc, int layerPlane);
QLP_API BOOL wglDeleteContext(HGLRC context);
QLP_API BOOL wglMakeCurrent(HDC dc, HGLRC context);
QLP_API HGLRC wglGetCurrentContext();
QLP_API HDC wglGetCurrentDC();
QLP_API BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT mask);
QLP_API BOOL wglShareLists(HGLRC source, HGLRC target);
QLP_API PROC wglGetProcAddress(LPCSTR name);
QLP_API BOOL wglDescribeLayerPlane(HDC dc, int pixelFormat, int layerPlane, UINT bytes,
                                   LPLAYERPLANEDESCRIPTOR descriptor);
QLP_API int wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count,
                                      const COLORREF* colours);
QLP_API int wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count,
                                      COLORREF* colours);
QLP_API BOOL wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize);
QLP_API BOOL wglSwapLayerBuffers(HDC dc, UINT planes);
}
