// The board information record that every kernel image shares about a board,
// and the records it is made of.
//
// The miniport keeps the master copy and hands out a snapshot with
// IOCTL_QL_GET_BOARD_INFO; the display driver copies it into its board record
// and the helper images receive it by pointer, each writing only its own
// fields. Fields are in their documented order: a field that holds an address
// or a procedure is pointer-sized, every other keeps its documented width.
// The 32-bit build checks the documented sizes and offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ddk/eng.h"
#include "win32/types.h"

// One range of board or system memory: an element of the map and unmap
// requests and of the board record's range lists.
struct MemoryRange {
  std::uint32_t physicalAddress;  // low part; the high part is always 0
  std::uint32_t length;           // in bytes; the mapping may adjust it
  void* virtualAddress;           // out; null = not mapped
  std::uint16_t unused;
  std::uint8_t flags;             // kMemoryRange* bits
  std::uint8_t spare;
  HANDLE process;                 // the view's process; null = system space
  std::uint32_t spare2;
};

// MemoryRange flags. Bits 0 and 2 are carried for the display driver.
inline constexpr std::uint8_t kMemoryRangeIoSpace = 0x08;
inline constexpr std::uint8_t kMemoryRangeShareable = 0x10;
inline constexpr std::uint8_t kMemoryRangeHidden = 0x20;  // not visible to the system
inline constexpr std::uint8_t kMemoryRangeWriteCombined = 0x40;

// One display mode with up to six refresh rates.
struct ModeRecord {
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t bitmapWidth;  // video-memory bitmap width in bytes
  std::uint16_t stride;       // screen stride in bytes
  std::uint8_t bitsPerPixel;
  std::uint8_t flags;         // kModeValid
  std::uint16_t pixelFormat;  // kPixelFormat* bits
  std::uint8_t refreshRates[6];   // Hz; 0 = unused slot
  std::uint8_t timingIndices[6];  // one per refresh slot
};

inline constexpr std::uint8_t kModeValid = 0x01;
// Pixel-format bits: any of 0x1200 is 8-8-8 colour; else 0x80 5-6-5; else
// 0x440 5-5-5; any of the low four bits is palette-driven.
inline constexpr std::uint16_t kPixelFormat888 = 0x1200;
inline constexpr std::uint16_t kPixelFormat565 = 0x0080;
inline constexpr std::uint16_t kPixelFormat555 = 0x0440;
inline constexpr std::uint16_t kPixelFormatPalette = 0x000F;

// One area of video memory that the current mode leaves free.
struct OffscreenArea {
  std::uint8_t kind;        // 4 right of the screen, 5 below it, 6 | 0x80 right of it in the second buffer
  std::uint8_t usage;
  std::uint8_t zero;
  std::uint8_t spare;
  std::uint8_t alignX;      // horizontal alignment in pixels
  std::uint8_t alignY;      // vertical alignment
  std::uint16_t spare2;
  std::uint32_t pitch;
  std::uint32_t offset;     // byte offset in the frame buffer
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

// Records of the other images that the board information points to.
struct PDev;
struct Device2dPdev;
struct PoolInterface;
struct PoolBlock;
struct HwContext;
struct BoardInfo;

// The utility image's hardware-context manager, six words.
struct HwContextInterface {
  HwContext** currentContext;  // the manager's word holding the engine's current owner
  void* manager;               // first argument of the four calls
  LONG (*allocContext)(void* manager, std::uint8_t* requestFlags, HwContext** context);
  LONG (*freeContext)(void* manager, HwContext* context);
  LONG (*switchContext)(void* manager, HwContext* context);
  LONG (*releaseManager)(void* manager);
};

// The display driver's registry callbacks over the miniport's device key:
// the bytes read, or the size written; 0 on failure.
using PFN_MiniportReadRegistry = ULONG (*)(HANDLE driver, const char* name, void* buffer, ULONG size);
using PFN_MiniportWriteRegistry = ULONG (*)(HANDLE driver, const char* name, const void* data, ULONG size);

struct BoardInfo {
  // Common part.
  std::uint8_t boardIndex;  // 0 for the first board found, 1 for the next, ...
  std::uint8_t pciBus;
  std::uint8_t pciDevice;
  std::uint8_t busType;     // 5 = PCI
  std::uint32_t pciId;      // vendor in the low half, device in the high half
  std::uint32_t pdevRefs;   // PDEVs using the record
  std::uint32_t reserved12;
  std::uint8_t* registerWindow;  // the register BAR's mapping + 0x400000
  std::uint8_t* frameBufferAddress;
  const char* adapterText;
  std::uint32_t reserved28;
  const char* chipTypeText;
  const char* dacTypeText;
  HANDLE hDriver;  // the miniport: its device extension; the display driver's copy: the miniport handle
  std::uint16_t memorySize;  // in 4 KB units
  std::uint16_t modeNumber;
  ModeRecord currentMode;
  std::uint8_t reserved72[3];
  std::uint8_t gdiBufferFlags;  // bit 0: GDI drawing goes to all buffers
  std::uint32_t reserved76;
  LONG (*pfnQlUtilsShutdown)(BoardInfo** board);
  void (*pfnClaimOffscreen)(PDev* pdev, LONG delta);
  std::uint32_t reserved88[3];
  void* hardwarePalette;  // the palette last loaded into the hardware
  std::uint32_t reserved104;
  std::uint8_t offscreenAreaCount;
  std::uint8_t offscreenAreaCapacity;
  std::uint16_t reserved110;
  OffscreenArea* offscreenAreas;
  std::uint8_t modeCount;
  std::uint8_t modeCapacity;
  std::uint16_t reserved118;
  const ModeRecord* modeTable;
  std::uint8_t rangeCount;
  std::uint8_t rangeCapacity;
  std::uint16_t reserved126;
  MemoryRange* ranges;
  std::uint8_t accessRangeCount;
  std::uint8_t accessRangeCapacity;
  std::uint16_t reserved134;
  MemoryRange* accessRanges;
  PDev* activePdev;  // the PDEV whose mode is on the screen

  // Device part.
  std::uint32_t clipExtent;  // x extent << 16 | y extent
  std::uint32_t lineStart;
  std::uint32_t reserved152;
  std::uint32_t secondBufferOffset;
  MemoryRange rangeList[4];        // entries 0 to 3; entry 3's address is `registerAperture`
  MemoryRange accessRangeList[2];  // the register BAR, then the frame-buffer BAR
  OffscreenArea offscreenAreaList[4];
  std::uint32_t engineConfig[10];  // the 2D module's engine configuration words
  std::uint32_t reserved472;
  HSEMAPHORE engineSemaphore;
  std::uint32_t reserved480;
  std::uint32_t drawAllGdiBuffers;
  std::int32_t fifoCredit;  // cached free engine FIFO entries; 0 forces a re-read
  const WCHAR* icdName;
  std::uint32_t icdNameBytes;
  void (*pfnReinitEngine)(Device2dPdev* device, ULONG modeWord);
  std::uint32_t reinitGuard;
  void (*pfnSetDrawAllGdiBuffers)(PDev* pdev, ULONG on);
  // The kernel OpenGL extension's area.
  void* currentKernelContext;
  void* overlayTableWindow;  // the window owning the overlay colour table
  std::uint8_t* registerBase;
  std::uint8_t* textureWindow;  // range1Address + 0x380000
  std::uint32_t hardwareVariant;
  PFN_MiniportReadRegistry pfnReadRegistry;
  PFN_MiniportWriteRegistry pfnWriteRegistry;
  std::uint32_t waitCounters[4];
  std::uint32_t overlayBufferSelect;  // 15 or 240
  std::uint32_t overlayFrontIndex;
  std::uint32_t softImageOverlay;
  std::uint32_t msConformantOverlays;
  std::uint32_t doubleBufferedOverlay;
  std::uint32_t stencilOverlayBack;
  std::uint32_t overlayBackground;
  std::uint32_t reserved584;
  std::uint32_t oglEntryWord;  // cleared at the OpenGL entry
  std::uint32_t stereoEnabled;
  std::uint32_t doTimeout;
  std::uint32_t oglWindowCount;
  std::int32_t pdevCount;  // PDEVs with a 2D module instance
  // The utility image's area.
  PoolInterface* poolInterface;
  HwContextInterface hwContext;
  PoolBlock* dmaBlocks[4];  // A, B (type 1, 16 KB), C, D (type 3, 64 KB)
  std::uint8_t windowIdSlots[16];
  std::uint32_t overlayColorTable[16];  // 0x00RRGGBB
  std::uint8_t* userColorTable;         // 256 red, 256 green, 256 blue, or null
  std::uint8_t noClip;
  std::uint8_t useAgp;  // pool blocks of types 0, 2 and 3 come from AGP memory
  std::uint8_t hostBridgeRevision;
  std::uint8_t engineResetFlag;
  std::uint16_t pciCommand;  // the board's PCI command word at discovery
  std::uint16_t reserved742;
};

// The common part ends where the device part begins.
inline constexpr std::size_t kBoardInfoCommonBytes = offsetof(BoardInfo, clipExtent);

static_assert(sizeof(ModeRecord) == 24);
static_assert(sizeof(OffscreenArea) == 32);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MemoryRange) == 24);
static_assert(offsetof(MemoryRange, virtualAddress) == 8);
static_assert(offsetof(MemoryRange, flags) == 14);
static_assert(offsetof(MemoryRange, process) == 16);
static_assert(sizeof(HwContextInterface) == 24);
static_assert(sizeof(BoardInfo) == 744);
static_assert(kBoardInfoCommonBytes == 144);
static_assert(offsetof(BoardInfo, pciId) == 4);
static_assert(offsetof(BoardInfo, pdevRefs) == 8);
static_assert(offsetof(BoardInfo, registerWindow) == 16);
static_assert(offsetof(BoardInfo, frameBufferAddress) == 20);
static_assert(offsetof(BoardInfo, adapterText) == 24);
static_assert(offsetof(BoardInfo, chipTypeText) == 32);
static_assert(offsetof(BoardInfo, dacTypeText) == 36);
static_assert(offsetof(BoardInfo, hDriver) == 40);
static_assert(offsetof(BoardInfo, memorySize) == 44);
static_assert(offsetof(BoardInfo, modeNumber) == 46);
static_assert(offsetof(BoardInfo, currentMode) == 48);
static_assert(offsetof(BoardInfo, gdiBufferFlags) == 75);
static_assert(offsetof(BoardInfo, pfnQlUtilsShutdown) == 80);
static_assert(offsetof(BoardInfo, pfnClaimOffscreen) == 84);
static_assert(offsetof(BoardInfo, hardwarePalette) == 100);
static_assert(offsetof(BoardInfo, offscreenAreaCount) == 108);
static_assert(offsetof(BoardInfo, offscreenAreaCapacity) == 109);
static_assert(offsetof(BoardInfo, offscreenAreas) == 112);
static_assert(offsetof(BoardInfo, modeCount) == 116);
static_assert(offsetof(BoardInfo, modeCapacity) == 117);
static_assert(offsetof(BoardInfo, modeTable) == 120);
static_assert(offsetof(BoardInfo, rangeCount) == 124);
static_assert(offsetof(BoardInfo, rangeCapacity) == 125);
static_assert(offsetof(BoardInfo, ranges) == 128);
static_assert(offsetof(BoardInfo, accessRangeCount) == 132);
static_assert(offsetof(BoardInfo, accessRangeCapacity) == 133);
static_assert(offsetof(BoardInfo, accessRanges) == 136);
static_assert(offsetof(BoardInfo, activePdev) == 140);
static_assert(offsetof(BoardInfo, clipExtent) == 144);
static_assert(offsetof(BoardInfo, lineStart) == 148);
static_assert(offsetof(BoardInfo, secondBufferOffset) == 156);
static_assert(offsetof(BoardInfo, rangeList) == 160);
static_assert(offsetof(BoardInfo, rangeList[0].virtualAddress) == 168);
static_assert(offsetof(BoardInfo, rangeList[1].virtualAddress) == 192);
static_assert(offsetof(BoardInfo, rangeList[2].virtualAddress) == 216);
static_assert(offsetof(BoardInfo, rangeList[3].virtualAddress) == 240);
static_assert(offsetof(BoardInfo, accessRangeList) == 256);
static_assert(offsetof(BoardInfo, accessRangeList[1]) == 280);
static_assert(offsetof(BoardInfo, offscreenAreaList) == 304);
static_assert(offsetof(BoardInfo, engineConfig) == 432);
static_assert(offsetof(BoardInfo, engineSemaphore) == 476);
static_assert(offsetof(BoardInfo, drawAllGdiBuffers) == 484);
static_assert(offsetof(BoardInfo, fifoCredit) == 488);
static_assert(offsetof(BoardInfo, icdName) == 492);
static_assert(offsetof(BoardInfo, icdNameBytes) == 496);
static_assert(offsetof(BoardInfo, pfnReinitEngine) == 500);
static_assert(offsetof(BoardInfo, reinitGuard) == 504);
static_assert(offsetof(BoardInfo, pfnSetDrawAllGdiBuffers) == 508);
static_assert(offsetof(BoardInfo, currentKernelContext) == 512);
static_assert(offsetof(BoardInfo, overlayTableWindow) == 516);
static_assert(offsetof(BoardInfo, registerBase) == 520);
static_assert(offsetof(BoardInfo, textureWindow) == 524);
static_assert(offsetof(BoardInfo, hardwareVariant) == 528);
static_assert(offsetof(BoardInfo, pfnReadRegistry) == 532);
static_assert(offsetof(BoardInfo, pfnWriteRegistry) == 536);
static_assert(offsetof(BoardInfo, waitCounters) == 540);
static_assert(offsetof(BoardInfo, overlayBufferSelect) == 556);
static_assert(offsetof(BoardInfo, overlayFrontIndex) == 560);
static_assert(offsetof(BoardInfo, softImageOverlay) == 564);
static_assert(offsetof(BoardInfo, msConformantOverlays) == 568);
static_assert(offsetof(BoardInfo, doubleBufferedOverlay) == 572);
static_assert(offsetof(BoardInfo, stencilOverlayBack) == 576);
static_assert(offsetof(BoardInfo, overlayBackground) == 580);
static_assert(offsetof(BoardInfo, oglEntryWord) == 588);
static_assert(offsetof(BoardInfo, stereoEnabled) == 592);
static_assert(offsetof(BoardInfo, doTimeout) == 596);
static_assert(offsetof(BoardInfo, oglWindowCount) == 600);
static_assert(offsetof(BoardInfo, pdevCount) == 604);
static_assert(offsetof(BoardInfo, poolInterface) == 608);
static_assert(offsetof(BoardInfo, hwContext) == 612);
static_assert(offsetof(BoardInfo, dmaBlocks) == 636);
static_assert(offsetof(BoardInfo, windowIdSlots) == 652);
static_assert(offsetof(BoardInfo, overlayColorTable) == 668);
static_assert(offsetof(BoardInfo, userColorTable) == 732);
static_assert(offsetof(BoardInfo, noClip) == 736);
static_assert(offsetof(BoardInfo, useAgp) == 737);
static_assert(offsetof(BoardInfo, hostBridgeRevision) == 738);
static_assert(offsetof(BoardInfo, engineResetFlag) == 739);
static_assert(offsetof(BoardInfo, pciCommand) == 740);
#endif
