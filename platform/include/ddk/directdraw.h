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


// A colour key: a range of pixel values, low to high (equal for a single
// value).
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

// DDPIXELFORMAT.dwFlags.
inline constexpr DWORD DDPF_ALPHAPIXELS = 0x1;
inline constexpr DWORD DDPF_FOURCC = 0x4;
inline constexpr DWORD DDPF_PALETTEINDEXED4 = 0x8;
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr DWORD DDPF_RGB = 0x40;
inline constexpr DWORD DDPF_PALETTEINDEXED1 = 0x800;
inline constexpr DWORD DDPF_PALETTEINDEXED2 = 0x1000;

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

// A four-character code, first character in the low byte.
constexpr DWORD makeFourCc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<unsigned char>(a)) | static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
         static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 | static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// DDSCAPS.dwCaps.
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
inline constexpr DWORD DDSCAPS_COMPLEX = 0x8;
inline constexpr DWORD DDSCAPS_FLIP = 0x10;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x20;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr DWORD DDSCAPS_OVERLAY = 0x80;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
inline constexpr DWORD DDSCAPS_VISIBLE = 0x8000;

// The display's memory as the driver describes it.
struct VIDEOMEMORYINFO {
  FLATPTR fpPrimary;
  DWORD dwFlags;
  DWORD dwDisplayWidth;
  DWORD dwDisplayHeight;
  LONG lDisplayPitch;  // the heaps' rows are this far apart
  DDPIXELFORMAT ddpfDisplay;
  DWORD dwOffscreenAlign;
  DWORD dwOverlayAlign;
  DWORD dwTextureAlign;
  DWORD dwZBufferAlign;
  DWORD dwAlphaAlign;
  void* pvPrimary;  // the primary surface's first byte
};

// What the hardware does, as DirectDraw asks it.
struct DDCORECAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DWORD dwNumFourCCCodes;
  DWORD dwAlignBoundarySrc;
  DWORD dwAlignSizeSrc;
  DWORD dwAlignBoundaryDest;
  DWORD dwAlignSizeDest;
  DWORD dwAlignStrideAlign;
  DWORD dwRops[8];  // the ROP3s supported, bit n of the 256 for ROP3 n
  DDSCAPS ddsCaps;
  DWORD dwMinOverlayStretch;
  DWORD dwMaxOverlayStretch;
  DWORD dwReserved[4];
};

// DDCORECAPS.dwCaps, .dwCKeyCaps and .dwFXCaps as the driver reports them
// (the bits are the driver's derivation; the names the ones it tests).
inline constexpr DWORD DDCAPS_BLT = 0x40;
inline constexpr DWORD DDCAPS_BLTSTRETCH = 0x200;
inline constexpr DWORD DDCAPS_READSCANLINE = 0x20000;
inline constexpr DWORD DDCAPS_COLORKEY = 0x400000;
inline constexpr DWORD DDCAPS_BLTCOLORFILL = 0x4000000;
inline constexpr DWORD DDCKEYCAPS_SRCBLT = 0x200;

struct DD_HALINFO {
  DWORD dwSize;
  VIDEOMEMORYINFO vmiData;
  DDCORECAPS ddCaps;
  void* GetDriverInfo;  // none
  DWORD dwFlags;
};

// Results of the callbacks and the codes they leave in ddRVal.
inline constexpr DWORD DDHAL_DRIVER_NOTHANDLED = 0;
inline constexpr DWORD DDHAL_DRIVER_HANDLED = 1;
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x88760091u);
inline constexpr HRESULT DDERR_NOFLIPHW = static_cast<HRESULT>(0x887600E6u);
inline constexpr HRESULT DDERR_NOVSYNCHW = static_cast<HRESULT>(0x8876014Fu);
inline constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = static_cast<HRESULT>(0x88760219u);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = static_cast<HRESULT>(0x88760246u);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);  // E_FAIL
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);

// The DirectDraw object of a device, as the driver sees it.
struct DD_DIRECTDRAW_GLOBAL {
  DHPDEV dhpdev;
};

// A surface: its memory and shape (global), and one process's view of it
// with its caps and the colour keys set on it (local).
struct DD_SURFACE_GLOBAL {
  FLATPTR fpVidMem;  // the first byte's offset in the frame buffer
  LONG lPitch;
  DWORD wWidth;
  DWORD wHeight;
  LONG xHint;
  LONG yHint;
  DWORD dwBlockSizeX;  // asked by the driver at creation: bytes
  DWORD dwBlockSizeY;  // rows
  DDPIXELFORMAT ddpfSurface;
};

// DD_SURFACE_LOCAL.dwFlags: the surface has its own format, or a key.
inline constexpr DWORD DDRAWISURF_HASPIXELFORMAT = 0x2000;
inline constexpr DWORD DDRAWISURF_HASCKEYSRCBLT = 0x800;
inline constexpr DWORD DDRAWISURF_HASCKEYDESTBLT = 0x200;

struct DD_SURFACE_LOCAL {
  DD_SURFACE_GLOBAL* lpGbl;
  DWORD dwFlags;
  DDSCAPS ddsCaps;
  DDCOLORKEY ddckCKSrcBlt;
  DDCOLORKEY ddckCKDestBlt;
};

// The records the callbacks take. Each names the device's DirectDraw
// object, carries its own fields and returns a result code in ddRVal.
struct DD_CREATESURFACEDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  const DDPIXELFORMAT* lpDDPixelFormat;  // the format asked for
  DD_SURFACE_LOCAL** lplpSList;
  DWORD dwSCnt;
  HRESULT ddRVal;
};

struct DD_CANCREATESURFACEDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DDSCAPS ddsCaps;
  const DDPIXELFORMAT* lpDDPixelFormat;
  DWORD bIsDifferentPixelFormat;
  HRESULT ddRVal;
};

// DD_WAITFORVERTICALBLANKDATA.dwFlags.
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
inline constexpr DWORD DDWAITVB_BLOCKEND = 0x4;
inline constexpr DWORD DDWAITVB_I_TESTVB = 0x80000006;

struct DD_WAITFORVERTICALBLANKDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DWORD dwFlags;
  DWORD bIsInVB;
  HRESULT ddRVal;
};

struct DD_GETSCANLINEDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DWORD dwScanLine;
  HRESULT ddRVal;
};

struct DD_MAPMEMORYDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  BOOL bMap;           // map, or unmap fpProcess
  HANDLE hProcess;
  FLATPTR fpProcess;   // out (map): the frame buffer's first byte in the process
  HRESULT ddRVal;
};

struct DD_FLIPDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpSurfCurr;  // the surface shown now
  DD_SURFACE_LOCAL* lpSurfTarg;  // the one to show
  DWORD dwFlags;
  HRESULT ddRVal;
};

// DD_LOCKDATA.dwFlags.
inline constexpr DWORD DDLOCK_WAIT = 0x1;

struct DD_LOCKDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDSurface;
  DWORD bHasRect;
  RECTL rArea;
  void* lpSurfData;  // out, when the driver handles the lock
  DWORD dwFlags;
  HRESULT ddRVal;
};

struct DD_UNLOCKDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDSurface;
  HRESULT ddRVal;
};

// DD_BLTDATA.dwFlags.
inline constexpr DWORD DDBLT_COLORFILL = 0x400;
inline constexpr DWORD DDBLT_DDROPS = 0x1000;
inline constexpr DWORD DDBLT_KEYDEST = 0x2000;
inline constexpr DWORD DDBLT_KEYDESTOVERRIDE = 0x4000;
inline constexpr DWORD DDBLT_KEYSRC = 0x8000;
inline constexpr DWORD DDBLT_KEYSRCOVERRIDE = 0x10000;
inline constexpr DWORD DDBLT_ROP = 0x20000;
inline constexpr DWORD DDBLT_WAIT = 0x1000000;

// The effects of a blit: its ROP3 (in bits 16-23 of dwROP), the override
// keys and the fill colour.
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwROP;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
  DWORD dwFillColor;
};

struct DD_BLTDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDDestSurface;
  RECTL rDest;
  DD_SURFACE_LOCAL* lpDDSrcSurface;  // or null
  RECTL rSrc;
  DWORD dwFlags;
  DDBLTFX bltFX;
  HRESULT ddRVal;
};

// DD_SETCOLORKEYDATA.dwFlags.
inline constexpr DWORD DDCKEY_DESTBLT = 0x2;
inline constexpr DWORD DDCKEY_DESTOVERLAY = 0x4;
inline constexpr DWORD DDCKEY_SRCBLT = 0x8;
inline constexpr DWORD DDCKEY_SRCOVERLAY = 0x10;

struct DD_SETCOLORKEYDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDSurface;
  DWORD dwFlags;
  DDCOLORKEY ckNew;
  HRESULT ddRVal;
};

// DD_GETBLTSTATUSDATA.dwFlags and DD_GETFLIPSTATUSDATA.dwFlags.
inline constexpr DWORD DDGBS_CANBLT = 0x1;
inline constexpr DWORD DDGBS_ISBLTDONE = 0x2;
inline constexpr DWORD DDGFS_CANFLIP = 0x1;
inline constexpr DWORD DDGFS_ISFLIPDONE = 0x2;

struct DD_GETBLTSTATUSDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDSurface;
  DWORD dwFlags;
  HRESULT ddRVal;
};

struct DD_GETFLIPSTATUSDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDSurface;
  DWORD dwFlags;
  HRESULT ddRVal;
};

struct DD_UPDATEOVERLAYDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDDestSurface;
  RECTL rDest;
  DD_SURFACE_LOCAL* lpDDSrcSurface;
  RECTL rSrc;
  DWORD dwFlags;
  DDCOLORKEY destKey;
  DDCOLORKEY srcKey;
  HRESULT ddRVal;
};

struct DD_SETOVERLAYPOSITIONDATA {
  DD_DIRECTDRAW_GLOBAL* lpDD;
  DD_SURFACE_LOCAL* lpDDSrcSurface;
  DD_SURFACE_LOCAL* lpDDDestSurface;
  LONG lXPos;
  LONG lYPos;
  HRESULT ddRVal;
};

// The callback tables a driver fills: a size, the flags of the entries it
// fills (bit n for entry n; MapMemory bit 31), the entries.
using PDD_CREATESURFACE = DWORD (*)(DD_CREATESURFACEDATA*);
using PDD_WAITFORVERTICALBLANK = DWORD (*)(DD_WAITFORVERTICALBLANKDATA*);
using PDD_CANCREATESURFACE = DWORD (*)(DD_CANCREATESURFACEDATA*);
using PDD_GETSCANLINE = DWORD (*)(DD_GETSCANLINEDATA*);
using PDD_MAPMEMORY = DWORD (*)(DD_MAPMEMORYDATA*);
using PDD_SURFCB_FLIP = DWORD (*)(DD_FLIPDATA*);
using PDD_SURFCB_LOCK = DWORD (*)(DD_LOCKDATA*);
using PDD_SURFCB_UNLOCK = DWORD (*)(DD_UNLOCKDATA*);
using PDD_SURFCB_BLT = DWORD (*)(DD_BLTDATA*);
using PDD_SURFCB_SETCOLORKEY = DWORD (*)(DD_SETCOLORKEYDATA*);
using PDD_SURFCB_GETBLTSTATUS = DWORD (*)(DD_GETBLTSTATUSDATA*);
using PDD_SURFCB_GETFLIPSTATUS = DWORD (*)(DD_GETFLIPSTATUSDATA*);
using PDD_SURFCB_UPDATEOVERLAY = DWORD (*)(DD_UPDATEOVERLAYDATA*);
using PDD_SURFCB_SETOVERLAYPOSITION = DWORD (*)(DD_SETOVERLAYPOSITIONDATA*);

struct DD_CALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  void* DestroyDriver;
  PDD_CREATESURFACE CreateSurface;
  void* SetColorKey;
  void* SetMode;
  PDD_WAITFORVERTICALBLANK WaitForVerticalBlank;
  PDD_CANCREATESURFACE CanCreateSurface;
  void* CreatePalette;
  PDD_GETSCANLINE GetScanLine;
  PDD_MAPMEMORY MapMemory;
};

struct DD_SURFACECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  void* DestroySurface;
  PDD_SURFCB_FLIP Flip;
  void* SetClipList;
  PDD_SURFCB_LOCK Lock;
  PDD_SURFCB_UNLOCK Unlock;
  PDD_SURFCB_BLT Blt;
  PDD_SURFCB_SETCOLORKEY SetColorKey;
  void* AddAttachedSurface;
  PDD_SURFCB_GETBLTSTATUS GetBltStatus;
  PDD_SURFCB_GETFLIPSTATUS GetFlipStatus;
  PDD_SURFCB_UPDATEOVERLAY UpdateOverlay;
  PDD_SURFCB_SETOVERLAYPOSITION SetOverlayPosition;
  void* reserved4;
  void* SetPalette;
};

struct DD_PALETTECALLBACKS {
  DWORD dwSize;
  DWORD dwFlags;
  void* DestroyPalette;
  void* SetEntries;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DD_CALLBACKS) == 44);
static_assert(sizeof(DD_SURFACECALLBACKS) == 64);
static_assert(sizeof(DD_PALETTECALLBACKS) == 16);
#endif
static_assert(sizeof(DDPIXELFORMAT) == 32);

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
