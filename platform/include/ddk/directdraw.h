// DirectDraw's side of a display driver: the video-memory heaps a driver
// reports, the heap services that hand out their memory, and the records
// the window system passes when it enables DirectDraw on a device.
//
// When the window system enables DirectDraw it asks the driver twice
// (DrvGetDirectDrawInfo: the counts first, then the lists), makes a heap of
// every VIDEOMEMORY entry reported (lpHeap replaces dwHeight), and then calls
// DrvEnableDirectDraw. The entries stay where they are until DirectDraw is
// disabled on the device, so a driver may keep their address.
#pragma once

#include "ddk/ddi.h"
#include "qlp/export.h"
#include "win32/types.h"

// A byte offset in the frame buffer (offset 0 is the primary surface's
// first pixel, so no heap ever answers 0 for memory it hands out).
using FLATPTR = ULONG_PTR;

struct DDSCAPS {
  DWORD dwCaps;
};

// A heap made by the window system over one VIDEOMEMORY entry.
struct VMEMHEAP;

// VIDEOMEMORY.dwFlags: the heap is a rectangle of the frame buffer, dwWidth
// bytes wide and dwHeight rows high, rows a display pitch apart.
inline constexpr DWORD VIDMEM_ISLINEAR = 0x1;
inline constexpr DWORD VIDMEM_ISRECTANGULAR = 0x2;

struct VIDEOMEMORY {
  DWORD dwFlags;
  FLATPTR fpStart;  // the heap's first byte
  union {
    FLATPTR fpEnd;  // linear heaps: the last byte
    DWORD dwWidth;  // rectangular heaps: bytes per row
  };
  DDSCAPS ddsCaps;     // what the heap's memory cannot be used for
  DDSCAPS ddsCapsAlt;  // the same, when no other heap fits
  union {
    VMEMHEAP* lpHeap;  // once the window system made the heap
    DWORD dwHeight;    // rectangular heaps: rows, as the driver reports them
  };
};

// The alignment of a rectangular allocation: its first byte's offset in a
// row a multiple of dwXAlignment bytes, its first row a multiple of
// dwYAlignment (0 or 1: none).
struct SURFACEALIGNMENT {
  DWORD dwXAlignment;
  DWORD dwYAlignment;
};

// The display's memory as the driver describes it.
struct VIDEOMEMORYINFO {
  FLATPTR fpPrimary;
  DWORD dwFlags;
  DWORD dwDisplayWidth;
  DWORD dwDisplayHeight;
  LONG lDisplayPitch;  // the heaps' rows are this far apart
};

// Least forms until the DirectDraw image lands: the size word, the display's
// memory description the heaps need, and the callback tables as their flag
// words. The DirectDraw work gives them their remaining fields.
struct DD_HALINFO {
  DWORD dwSize;
  VIDEOMEMORYINFO vmiData;
};

struct DD_CALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
};

struct DD_SURFACECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
};

struct DD_PALETTECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
};

extern "C" {

// Hands out dwWidth bytes by dwHeight rows of a rectangular heap, first fit
// (the topmost, then leftmost place that fits with the alignment); the
// offset of its first byte and, through lpNewPitch when given, the heap's
// pitch; 0 when nothing fits or the heap is not one the window system made.
QLP_API FLATPTR HeapVidMemAllocAligned(VIDEOMEMORY* lpVidMem, DWORD dwWidth, DWORD dwHeight,
                                       SURFACEALIGNMENT* lpAlignment, LONG* lpNewPitch);
// Gives back what HeapVidMemAllocAligned answered; anything else is ignored.
QLP_API void VidMemFree(VMEMHEAP* pvmh, FLATPTR ptr);

}  // extern "C"
