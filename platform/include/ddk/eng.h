// The engine services a display driver and its helper images call: tagged
// allocation, securing of user memory, semaphores, images, device requests
// to the miniport, window objects, driver objects, and the surface, bitmap
// and palette calls of the primary surface.
#pragma once

#include <cstdarg>

#include "ddk/ddi.h"
#include "ddk/kernel.h"
#include "qlp/export.h"
#include "win32/types.h"

struct HSEMAPHORE__ {
  int unused;
};
using HSEMAPHORE = HSEMAPHORE__*;
struct HDRVOBJ__ {
  int unused;
};
// A driver object's handle: a small id (it fits 32 bits), checked at every
// use; never a pointer.
using HDRVOBJ = HDRVOBJ__*;

// EngAllocMem flags.
inline constexpr FLONG FL_ZERO_MEMORY = 0x00000001;
inline constexpr FLONG FL_NONPAGED_MEMORY = 0x00000002;

// Bitmap formats, surface types and bitmap flags.
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;
inline constexpr ULONG BMF_24BPP = 5;
inline constexpr ULONG BMF_32BPP = 6;
inline constexpr USHORT STYPE_BITMAP = 0;
inline constexpr USHORT STYPE_DEVICE = 1;
inline constexpr USHORT STYPE_DEVBITMAP = 3;
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;

// Palette modes.
inline constexpr ULONG PAL_INDEXED = 0x00000001;
inline constexpr ULONG PAL_BITFIELDS = 0x00000002;
inline constexpr ULONG PAL_RGB = 0x00000004;
inline constexpr ULONG PAL_BGR = 0x00000008;

// A palette as GDI hands it to DrvSetPalette.
struct PALOBJ {
  ULONG ulReserved;
};

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};

// Clipping: the complexity of a region and its enumeration.
inline constexpr BYTE DC_TRIVIAL = 0;
inline constexpr BYTE DC_RECT = 1;
inline constexpr BYTE DC_COMPLEX = 3;
inline constexpr ULONG CT_RECTANGLES = 0;
inline constexpr ULONG CD_RIGHTDOWN = 0;
inline constexpr ULONG CD_LEFTDOWN = 1;
inline constexpr ULONG CD_RIGHTUP = 2;
inline constexpr ULONG CD_LEFTUP = 3;
inline constexpr ULONG CD_ANY = 4;

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};

// What an enumeration fills: a count, then that many rectangles.
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// A window object: the window system's record of a window for the display
// driver. coClient is the window's visible client region (during a delta
// notice: the delta); rclClient its client rectangle on the screen.
struct WNDOBJ {
  CLIPOBJ coClient;
  PVOID pvConsumer;
  RECTL rclClient;
  SURFOBJ* psoOwner;
};

using WNDOBJCHANGEPROC = void (*)(WNDOBJ* pwo, FLONG fl);

// What EngCreateWnd asks to be told.
inline constexpr FLONG WO_RGN_CLIENT_DELTA = 0x01;
inline constexpr FLONG WO_RGN_CLIENT = 0x02;
inline constexpr FLONG WO_RGN_SURFACE_DELTA = 0x04;
inline constexpr FLONG WO_RGN_SURFACE = 0x08;
inline constexpr FLONG WO_RGN_UPDATE_ALL = 0x10;
inline constexpr FLONG WO_RGN_WINDOW = 0x20;

// The notices a change callback gets.
inline constexpr FLONG WOC_RGN_CLIENT_DELTA = 0x01;
inline constexpr FLONG WOC_RGN_CLIENT = 0x02;
inline constexpr FLONG WOC_RGN_SURFACE_DELTA = 0x04;
inline constexpr FLONG WOC_RGN_SURFACE = 0x08;
inline constexpr FLONG WOC_CHANGED = 0x10;
inline constexpr FLONG WOC_DELETE = 0x20;

// EngCreateWnd's answer for a window that already has a window object of
// this device.
#define WNDOBJ_ALREADY_EXISTS (reinterpret_cast<WNDOBJ*>(static_cast<LONG_PTR>(-1)))

struct DRIVEROBJ;
using FREEOBJPROC = BOOL (*)(DRIVEROBJ* pDriverObj);

struct DRIVEROBJ {
  PVOID pvObj;
  FREEOBJPROC pFreeProc;
  HDEV hdev;
  DHPDEV dhpdev;
};

static_assert(sizeof(PALOBJ) == 4);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SURFOBJ) == 52);
static_assert(sizeof(CLIPOBJ) == 24);
static_assert(sizeof(WNDOBJ) == 48);
static_assert(sizeof(DRIVEROBJ) == 16);
#endif
static_assert(sizeof(ENUMRECTS) == 20);

extern "C" {

// Kernel memory: tagged, optionally zeroed. Null when there is none.
QLP_API PVOID EngAllocMem(ULONG Flags, ULONG MemSize, ULONG Tag);
QLP_API void EngFreeMem(PVOID Mem);

// Secures a range of the calling process's memory for reading
// (PAGE_READONLY) or reading and writing (PAGE_READWRITE). Null when the
// range is empty, wraps, is not mapped with that access, is another
// process's view, or overlaps kernel memory: engine and video-port
// allocations, the board memory mapped for the kernel, and the loaded
// segments of the kernel images and of the platform library.
QLP_API HANDLE EngSecureMem(PVOID Address, ULONG Length, ULONG Access);
QLP_API void EngUnsecureMem(HANDLE hSecure);

// Semaphores, which one thread may acquire more than once.
QLP_API HSEMAPHORE EngCreateSemaphore();
QLP_API void EngAcquireSemaphore(HSEMAPHORE hsem);
QLP_API void EngReleaseSemaphore(HSEMAPHORE hsem);
QLP_API void EngDeleteSemaphore(HSEMAPHORE hsem);

// Kernel images, through the machine's one loader.
QLP_API HANDLE EngLoadImage(LPWSTR pwszDriver);
QLP_API PVOID EngFindImageProcAddress(HANDLE hModule, LPSTR lpProcName);
QLP_API void EngUnloadImage(HANDLE hModule);

// Latin-1 bytes to UTF-16 units and back; the sizes are in bytes.
QLP_API void EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString,
                                    PULONG BytesInUnicodeString, PCHAR MultiByteString,
                                    ULONG BytesInMultiByteString);
QLP_API void EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                                    PULONG BytesInMultiByteString, PWSTR UnicodeString,
                                    ULONG BytesInUnicodeString);

// A request to the miniport of a video device (the handle DrvEnablePDEV
// and DrvGetModes receive). Answers 0, or the Win32 error of the request.
QLP_API DWORD EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                 LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned);

// The calling process: its handle and its id.
QLP_API HANDLE EngGetProcessHandle();
QLP_API HANDLE EngGetCurrentProcessId();

// Prints the prefix and the formatted text on standard output, at most 511
// characters.
QLP_API void EngDebugPrint(PCHAR StandardPrefix, PCHAR DebugMessage, va_list ap);

// Surfaces, bitmaps and palettes.
QLP_API HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
QLP_API HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// A device bitmap: a surface the driver keeps (dhsurf) and draws itself.
QLP_API HBITMAP EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
QLP_API BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
QLP_API SURFOBJ* EngLockSurface(HSURF hsurf);
QLP_API void EngUnlockSurface(SURFOBJ* pso);
QLP_API BOOL EngDeleteSurface(HSURF hsurf);
QLP_API HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                                  FLONG flBlue);
QLP_API BOOL EngDeletePalette(HPALETTE hpal);
// Copies `cColors` entries of an indexed palette from `iStart` into
// `pulColors` (null: copies nothing); answers the number of entries copied,
// or with a null `pulColors` the palette's size.
QLP_API ULONG PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors);

// GDI's drawing objects (ddk/ddi.h), as the window system made them for the
// call; each answers nothing for an object it did not make.
// Starts an enumeration of the clip's rectangles in direction CD_*; answers
// their number, or 0xFFFFFFFF when there are more than a non-zero cLimit.
// A trivial clip enumerates its bounds.
QLP_API ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills `pul` (an ENUMRECTS of cj bytes) with the next rectangles; TRUE while
// more follow.
QLP_API BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
// Memory for the brush's realization, which the driver fills inside
// DrvRealizeBrush (null without such a brush or memory).
QLP_API PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// The driver's realization of the brush, realized on the first call only;
// null when it could not be realized.
QLP_API PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// The glyph positions of a string, a batch at a time: TRUE while more
// follow.
QLP_API void STROBJ_vEnumStart(STROBJ* pstro);
QLP_API BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
// The runs of a path, one at a time: TRUE while more follow.
QLP_API void PATHOBJ_vEnumStart(PATHOBJ* ppo);
QLP_API BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);

// The renderers: plain code drawing into the bits of bitmap surfaces, the
// window system's own drawing, which a driver hands a call it does not do.
// Each answers FALSE for a surface without bits (a device surface).
QLP_API BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                       ROP4 rop4);
QLP_API BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                         POINTL* pptlSrc);
QLP_API BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                        RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
QLP_API BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                           POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
QLP_API BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                       RECTL* prclBounds, MIX mix);
QLP_API BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                             PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode);
QLP_API BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                           RECTL* prclSrc, BLENDOBJ* pBlendObj);
QLP_API BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                               RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);

// Window objects. EngCreateWnd makes one for a window on the surface's
// device (null when it cannot; WNDOBJ_ALREADY_EXISTS when the window has
// one). Its callback hears the notices `fl` asks for, under the device lock.
QLP_API WNDOBJ* EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat);
QLP_API void EngDeleteWnd(WNDOBJ* pwo);
QLP_API void WNDOBJ_vSetConsumer(WNDOBJ* pwo, PVOID pvConsumer);
// Starts an enumeration of the object's region; answers the number of
// rectangles.
QLP_API ULONG WNDOBJ_cEnumStart(WNDOBJ* pwo, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills `pul` (an ENUMRECTS of cj bytes) with the next rectangles; TRUE while
// more follow.
QLP_API BOOL WNDOBJ_bEnum(WNDOBJ* pwo, ULONG cj, ULONG* pul);

// Driver objects: a driver's record with a clean-up, owned by the calling
// process. The clean-up runs when the object is deleted with bCallBack or
// when its process ends.
QLP_API HDRVOBJ EngCreateDriverObj(PVOID pvObj, FREEOBJPROC pFreeObjProc, HDEV hdev);
// Locks the object for the calling thread (again, for a thread that holds
// it); null for an unknown handle, another process's object, or one another
// thread holds.
QLP_API DRIVEROBJ* EngLockDriverObj(HDRVOBJ hdo);
QLP_API BOOL EngUnlockDriverObj(HDRVOBJ hdo);
// FALSE when the handle is unknown, the object is locked (by another thread,
// or by this one without bLocked) or its clean-up answers FALSE.
QLP_API BOOL EngDeleteDriverObj(HDRVOBJ hdo, BOOL bCallBack, BOOL bLocked);

}  // extern "C"
