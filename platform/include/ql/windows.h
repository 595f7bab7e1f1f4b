// The Win32 pieces an OpenGL program uses, for C and C++ alike: the base
// types and handles, the pixel-format and layer-plane descriptors with their
// flags, device contexts, pixel formats, buffer swaps, the wgl calls and the
// thread's last error; and the window system's own calls that create and
// destroy a window (this machine has no window classes and no message loop).
//
// Integer widths follow the Windows ABI (LONG and DWORD are 32 bits), handles
// are pointer-sized. The platform's C++ headers (win32/*.h) include this one
// and add their C++ conveniences.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ql/api.h"

// ---- Base types -------------------------------------------------------------
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef int32_t LONG;
typedef int32_t INT;
typedef int16_t SHORT;
typedef char CHAR;
typedef int BOOL;
typedef uint8_t BOOLEAN;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef ULONG* PULONG;
typedef USHORT* PUSHORT;
typedef UCHAR* PUCHAR;
typedef LONG* PLONG;
typedef LONG* LPLONG;

// ---- Handles ------------------------------------------------------------------
typedef void* HANDLE;
#define QL_DECLARE_HANDLE(name) \
  typedef struct name##__ {     \
    int unused;                 \
  }* name
QL_DECLARE_HANDLE(HWND);
QL_DECLARE_HANDLE(HDC);
QL_DECLARE_HANDLE(HGLRC);
QL_DECLARE_HANDLE(HINSTANCE);
QL_DECLARE_HANDLE(HKEY);
QL_DECLARE_HANDLE(HPALETTE);
QL_DECLARE_HANDLE(HBITMAP);
QL_DECLARE_HANDLE(HMONITOR);
#undef QL_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef HKEY* PHKEY;
typedef LONG_PTR (*FARPROC)(void);
typedef LONG_PTR (*PROC)(void);
typedef DWORD COLORREF;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

typedef struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;
typedef RECT* PRECT;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

// ---- Pixel formats --------------------------------------------------------------
typedef struct PIXELFORMATDESCRIPTOR {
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
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR;
typedef PIXELFORMATDESCRIPTOR* PPIXELFORMATDESCRIPTOR;
typedef PIXELFORMATDESCRIPTOR* LPPIXELFORMATDESCRIPTOR;

// Pixel-format flags and types.
#define PFD_DOUBLEBUFFER ((DWORD)0x00000001)
#define PFD_STEREO ((DWORD)0x00000002)
#define PFD_DRAW_TO_WINDOW ((DWORD)0x00000004)
#define PFD_DRAW_TO_BITMAP ((DWORD)0x00000008)
#define PFD_SUPPORT_GDI ((DWORD)0x00000010)
#define PFD_SUPPORT_OPENGL ((DWORD)0x00000020)
#define PFD_GENERIC_FORMAT ((DWORD)0x00000040)
#define PFD_NEED_PALETTE ((DWORD)0x00000080)
#define PFD_NEED_SYSTEM_PALETTE ((DWORD)0x00000100)
#define PFD_SWAP_EXCHANGE ((DWORD)0x00000200)
#define PFD_SWAP_COPY ((DWORD)0x00000400)
#define PFD_SWAP_LAYER_BUFFERS ((DWORD)0x00000800)
#define PFD_GENERIC_ACCELERATED ((DWORD)0x00001000)
#define PFD_DEPTH_DONTCARE ((DWORD)0x20000000)
#define PFD_DOUBLEBUFFER_DONTCARE ((DWORD)0x40000000)
#define PFD_STEREO_DONTCARE ((DWORD)0x80000000)
#define PFD_TYPE_RGBA ((BYTE)0)
#define PFD_TYPE_COLORINDEX ((BYTE)1)
#define PFD_MAIN_PLANE ((BYTE)0)
#define PFD_OVERLAY_PLANE ((BYTE)1)
#define PFD_UNDERLAY_PLANE ((signed char)-1)

// The description of a layer plane of a pixel format.
typedef struct LAYERPLANEDESCRIPTOR {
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
} LAYERPLANEDESCRIPTOR;
typedef LAYERPLANEDESCRIPTOR* PLAYERPLANEDESCRIPTOR;
typedef LAYERPLANEDESCRIPTOR* LPLAYERPLANEDESCRIPTOR;

// Layer-plane flags and types.
#define LPD_DOUBLEBUFFER ((DWORD)0x00000001)
#define LPD_STEREO ((DWORD)0x00000002)
#define LPD_SUPPORT_GDI ((DWORD)0x00000010)
#define LPD_SUPPORT_OPENGL ((DWORD)0x00000020)
#define LPD_SHARE_DEPTH ((DWORD)0x00000040)
#define LPD_SHARE_STENCIL ((DWORD)0x00000080)
#define LPD_SHARE_ACCUM ((DWORD)0x00000100)
#define LPD_SWAP_EXCHANGE ((DWORD)0x00000200)
#define LPD_SWAP_COPY ((DWORD)0x00000400)
#define LPD_TRANSPARENT ((DWORD)0x00001000)
#define LPD_TYPE_RGBA ((BYTE)0)
#define LPD_TYPE_COLORINDEX ((BYTE)1)

// Plane bits of wglSwapLayerBuffers.
#define WGL_SWAP_MAIN_PLANE ((UINT)0x00000001)
#define WGL_SWAP_OVERLAY1 ((UINT)0x00000002)

QLP_STATIC_ASSERT(sizeof(RECT) == 16, "RECT");
QLP_STATIC_ASSERT(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR");
QLP_STATIC_ASSERT(offsetof(PIXELFORMATDESCRIPTOR, dwLayerMask) == 28, "PIXELFORMATDESCRIPTOR.dwLayerMask");
QLP_STATIC_ASSERT(sizeof(LAYERPLANEDESCRIPTOR) == 32, "LAYERPLANEDESCRIPTOR");
QLP_STATIC_ASSERT(offsetof(LAYERPLANEDESCRIPTOR, iLayerPlane) == 26, "LAYERPLANEDESCRIPTOR.iLayerPlane");
QLP_STATIC_ASSERT(offsetof(LAYERPLANEDESCRIPTOR, crTransparent) == 28, "LAYERPLANEDESCRIPTOR.crTransparent");
#if UINTPTR_MAX == 0xFFFFFFFFu
QLP_STATIC_ASSERT(sizeof(HANDLE) == 4 && sizeof(HWND) == 4 && sizeof(ULONG_PTR) == 4, "32-bit handles");
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Windows (the window system's own calls) -------------------------------------
// A window with the client rectangle (x, y, x + width, y + height) in screen
// coordinates, on top of the others; NULL for a negative size or a rectangle
// beyond the coordinate range. Destroying it gives back TRUE; FALSE for the
// desktop or a window that does not exist.
QLP_API HWND WINAPI qlpCreateWindow(int x, int y, int width, int height);
QLP_API BOOL WINAPI qlpDestroyWindow(HWND window);

// ---- Device contexts (user32) ---------------------------------------------------
// A device context of the window (of the desktop for NULL). Every call gives
// a new one; ReleaseDC gives it back (1 released, 0 not).
QLP_API HDC WINAPI GetDC(HWND window);
QLP_API int WINAPI ReleaseDC(HWND window, HDC dc);
QLP_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);

// ---- Pixel formats and swaps (gdi32) ----------------------------------------------
// The number of pixel formats of the display (0 on failure); fills the
// descriptor of format index when one is given.
QLP_API int WINAPI DescribePixelFormat(HDC dc, int index, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor);
// The pixel format of the DC's window, 0 while none is set.
QLP_API int WINAPI GetPixelFormat(HDC dc);
// Sets the pixel format of the DC's window once; setting the same format
// again succeeds, another one fails.
QLP_API BOOL WINAPI SetPixelFormat(HDC dc, int index, const PIXELFORMATDESCRIPTOR* descriptor);
// The display's format that best matches the request, 0 when none does.
QLP_API int WINAPI ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request);
QLP_API BOOL WINAPI SwapBuffers(HDC dc);

// ---- The wgl calls (the system OpenGL library) ------------------------------------
QLP_API HGLRC WINAPI wglCreateContext(HDC dc);
QLP_API HGLRC WINAPI wglCreateLayerContext(HDC dc, int layerPlane);
QLP_API BOOL WINAPI wglDeleteContext(HGLRC context);
QLP_API BOOL WINAPI wglMakeCurrent(HDC dc, HGLRC context);
QLP_API HGLRC WINAPI wglGetCurrentContext(void);
QLP_API HDC WINAPI wglGetCurrentDC(void);
QLP_API BOOL WINAPI wglCopyContext(HGLRC source, HGLRC destination, UINT mask);
QLP_API BOOL WINAPI wglShareLists(HGLRC source, HGLRC target);
QLP_API PROC WINAPI wglGetProcAddress(LPCSTR name);
QLP_API BOOL WINAPI wglDescribeLayerPlane(HDC dc, int pixelFormat, int layerPlane, UINT bytes,
                                          LPLAYERPLANEDESCRIPTOR descriptor);
QLP_API int WINAPI wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colours);
QLP_API int WINAPI wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colours);
QLP_API BOOL WINAPI wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize);
QLP_API BOOL WINAPI wglSwapLayerBuffers(HDC dc, UINT planes);

// ---- Errors (kernel32) --------------------------------------------------------------
QLP_API DWORD WINAPI GetLastError(void);
QLP_API void WINAPI SetLastError(DWORD error);

#ifdef __cplusplus
}
#endif
