// The system OpenGL library: the wgl calls and the OpenGL 1.1 functions.
// Each GL function forwards its call to the calling thread's current context
// (and does nothing while the thread has none).
#pragma once

#include "gl/procs.h"
#include "win32/gdi32.h"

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

// The OpenGL 1.1 functions, generated from the one entry list.
#define QL_OPENGL32_DECLARE_GL(returnType, name, params) QLP_API returnType name params;
#define QL_OPENGL32_DECLARE_EXT(returnType, name, params)
#define QL_OPENGL32_DECLARE_PRIV(returnType, name, params)
#define QL_OPENGL32_DECLARE(index, slot, kind, returnType, name, params, args) \
  QL_OPENGL32_DECLARE_##kind(returnType, name, params)
extern "C" {
QL_OCM_RECORD(QL_OPENGL32_DECLARE)
}
#undef QL_OPENGL32_DECLARE
#undef QL_OPENGL32_DECLARE_PRIV
#undef QL_OPENGL32_DECLARE_EXT
#undef QL_OPENGL32_DECLARE_GL
