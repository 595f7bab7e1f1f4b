// The display driver's per-PDEV record (`PDev`) and the built-in 2D
// module's part of it (`Device2dPdev` with its 27 `DeviceOps2D` slots).
//
// The helper images read the PDEV's word 0 (its board record) and the
// DirectDraw fields after byte 128; the offsets are those of the 32-bit
// layout, which the 32-bit build checks. A word that holds an address, a
// handle or a procedure is pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/eng.h"
#include "display/board_record.h"
#include "miniport/board_info.h"
#include "win32/types.h"

// Records of the drawing operations and of offscreen memory.
struct Op2dRequest;
struct LineRequest;
struct HeapRecord;
struct AreaNode;

// The hardware pointer (48 bytes in the 32-bit layout).
struct PointerRecord {
  ULONG width;
  ULONG height;
  ULONG flags;  // kPointer* bits
  LONG stride;  // bytes per row
  BYTE* bits;   // the AND rows and then the XOR rows, or the converted two-plane image
  ULONG reserved;
  ULONG color0;
  ULONG color1;
  LONG hotX;
  LONG hotY;
  LONG x;
  LONG y;
};

inline constexpr ULONG kPointerShown = 0x1;
inline constexpr ULONG kPointerDeclined = 0x2;
inline constexpr ULONG kPointerBottomUp = 0x4;

struct Device2dPdev;

// The 2D module's operations, one table per PDEV; argument 1 is always the
// PDEV's Device2dPdev. X(slot, member, result, parameters).
// clang-format off
#define QL_DEVICE_OPS_2D(X) \
  X(0,  findMode,                 LONG, (Device2dPdev* device, ULONG width, ULONG height, ULONG bitsPerPixel, \
                                         ULONG refresh)) \
  X(1,  setMode,                  void, (Device2dPdev* device, ULONG modeWord)) \
  X(2,  setPointerShape,          LONG, (Device2dPdev* device, PointerRecord* pointer)) \
  X(3,  movePointer,              void, (Device2dPdev* device, PointerRecord* pointer)) \
  X(4,  setPalette,               void, (Device2dPdev* device, ULONG first, ULONG count, \
                                         const PALETTEENTRY* entries)) \
  X(5,  setGammaRamp,             void, (Device2dPdev* device, const USHORT* red, const USHORT* green, \
                                         const USHORT* blue)) \
  X(6,  beginCpuAccess,           void, (Device2dPdev* device, ULONG destinationKind, ULONG sourceKind)) \
  X(7,  endCpuAccess,             void, (Device2dPdev* device, ULONG destinationKind, ULONG sourceKind)) \
  X(8,  solidFill,                LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(9,  patternFill,              LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(10, colorPatternFill,         LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(11, gradientFill,             LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(12, copyScreenToScreen,       LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(13, blendScreenToScreenAlpha, LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(14, blendScreenToScreenKey,   LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(15, copyScreenToMemory,       LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(16, copyMemoryToScreen,       LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(17, blendMemoryToScreenAlpha, LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(18, blendMemoryToScreenKey,   LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(19, copyIndexedToScreen,      LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(20, copyIndexed4ToScreen,     LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(21, expandMonoToScreen,       LONG, (Device2dPdev* device, Op2dRequest* request)) \
  X(22, textFillRect,             LONG, (Device2dPdev* device, LONG x, LONG y, LONG width, LONG height, \
                                         ULONG color, ULONG destinationKind)) \
  X(23, textDrawGlyphs,           LONG, (Device2dPdev* device, LONG x, LONG y, LONG width, LONG height, \
                                         const BYTE* glyph)) \
  X(24, textBegin,                LONG, (Device2dPdev* device, LONG left, LONG top, LONG right, LONG bottom, \
                                         ULONG color, ULONG destinationKind)) \
  X(25, textEnd,                  LONG, (Device2dPdev* device)) \
  X(26, drawLines,                LONG, (Device2dPdev* device, LineRequest* request))
// clang-format on

struct DeviceOps2D {
#define QL_OPS_2D_MEMBER(slot, member, result, parameters) result(*member) parameters;
  QL_DEVICE_OPS_2D(QL_OPS_2D_MEMBER)
#undef QL_OPS_2D_MEMBER
};

inline constexpr std::size_t kDeviceOps2DSlots = 27;
static_assert(sizeof(DeviceOps2D) == kDeviceOps2DSlots * sizeof(void*));
#define QL_OPS_2D_OFFSET(slot, member, result, parameters) \
  static_assert(offsetof(DeviceOps2D, member) == (slot) * sizeof(void*));
QL_DEVICE_OPS_2D(QL_OPS_2D_OFFSET)
#undef QL_OPS_2D_OFFSET

// The 2D module's per-PDEV record.
struct Device2dPdev {
  ULONG flags;  // kDevice2dFlags
  ULONG reserved;
  BoardInfo* board;
  void* moduleBytes;  // the module's per-PDEV bytes (it has none)
  HwContext* context;  // the module's engine client
  PointerRecord pointer;
  DeviceOps2D ops;
};

inline constexpr ULONG kDevice2dFlags = 0x22;

// A surface the driver draws on: the screen (kind 1), an offscreen device
// bitmap moved to a DIB (2) or in video memory (3).
inline constexpr BYTE kSurfaceScreen = 1;
inline constexpr BYTE kSurfaceDib = 2;
inline constexpr BYTE kSurfaceOffscreen = 3;

struct DeviceSurface {
  BYTE format;  // the GDI bitmap format
  BYTE kind;
  USHORT reserved;
  HSURF surface;
  BYTE* bits;  // in video memory
  LONG stride;
  ULONG width;
  ULONG height;
  DeviceSurface* newer;  // the PDEV's list of its device bitmaps
  DeviceSurface* older;
  SURFOBJ* dib;    // the locked DIB view: the shadow bitmap (kind 1) or the DIB (kind 2)
  AreaNode* node;  // kind 3
  HeapRecord* heap;  // kind 3
  PDev* pdev;
};

struct PDev {
  BoardRecord* board;
  HANDLE directDrawImage;
  HDEV hdev;
  HPALETTE palette;
  HSURF surface;  // the primary device surface
  HANDLE hDriver;  // the miniport
  PALETTEENTRY* paletteEntries;  // 256 entries at 8 bits per pixel, else null
  USHORT modeWord;  // low byte the mode index, high byte the refresh index
  BYTE refreshRate;  // Hz
  BYTE bitsPerPixel;
  SURFOBJ* shadowSurface;  // the screen-sized bitmap over the frame buffer, locked
  HBITMAP shadowBitmap;
  SURFOBJ* conversionSurface;  // the 8x8 conversion bitmap, locked
  HBITMAP conversionBitmap;
  ULONG width;
  ULONG height;
  ULONG bitmapFormat;  // BMF_8BPP, BMF_16BPP, BMF_24BPP or BMF_32BPP
  FLONG hooks;  // of the primary surface
  DeviceSurface screen;
  BYTE heapCount;  // offscreen heap records
  BYTE heapWanted;  // the heap OpenGL's claims keep away comes back when the last claim goes
  HeapRecord* heaps;
  DeviceSurface* newestBitmap;
  AreaNode* freeAreas;
  ULONG directDrawHeapCount;
  VIDEOMEMORY* directDrawHeaps;
  DdHelperIn ddIn;
  DdEntries ddEntries;
  Device2dPdev device2d;
  ULONG reserved332;
  PDev* newer;  // PDEVs of the same board
  PDev* older;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PointerRecord) == 48);
static_assert(sizeof(Device2dPdev) == 176);
static_assert(offsetof(Device2dPdev, board) == 8);
static_assert(offsetof(Device2dPdev, pointer) == 20);
static_assert(offsetof(Device2dPdev, ops) == 68);
static_assert(sizeof(DeviceSurface) == 48);
static_assert(offsetof(DeviceSurface, surface) == 4);
static_assert(offsetof(DeviceSurface, pdev) == 44);
static_assert(sizeof(PDev) == 344);
static_assert(offsetof(PDev, directDrawImage) == 4);
static_assert(offsetof(PDev, hdev) == 8);
static_assert(offsetof(PDev, palette) == 12);
static_assert(offsetof(PDev, surface) == 16);
static_assert(offsetof(PDev, hDriver) == 20);
static_assert(offsetof(PDev, paletteEntries) == 24);
static_assert(offsetof(PDev, modeWord) == 28);
static_assert(offsetof(PDev, refreshRate) == 30);
static_assert(offsetof(PDev, bitsPerPixel) == 31);
static_assert(offsetof(PDev, shadowSurface) == 32);
static_assert(offsetof(PDev, conversionBitmap) == 44);
static_assert(offsetof(PDev, width) == 48);
static_assert(offsetof(PDev, bitmapFormat) == 56);
static_assert(offsetof(PDev, hooks) == 60);
static_assert(offsetof(PDev, screen) == 64);
static_assert(offsetof(PDev, heapCount) == 112);
static_assert(offsetof(PDev, heapWanted) == 113);
static_assert(offsetof(PDev, heaps) == 116);
static_assert(offsetof(PDev, newestBitmap) == 120);
static_assert(offsetof(PDev, freeAreas) == 124);
static_assert(offsetof(PDev, directDrawHeapCount) == 128);
static_assert(offsetof(PDev, directDrawHeaps) == 132);
static_assert(offsetof(PDev, ddIn) == 136);
static_assert(offsetof(PDev, ddEntries) == 140);
static_assert(offsetof(PDev, device2d) == 156);
static_assert(offsetof(PDev, device2d.board) == 164);
static_assert(offsetof(PDev, device2d.pointer) == 176);
static_assert(offsetof(PDev, device2d.ops) == 224);
static_assert(offsetof(PDev, reserved332) == 332);
static_assert(offsetof(PDev, newer) == 336);
static_assert(offsetof(PDev, older) == 340);
#endif
