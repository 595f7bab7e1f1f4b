// The PDEV: its creation in the mode GDI asks for, the device palette, the
// GDI capability records, and its deletion.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ddi_entries.h"
#include "display_driver.h"

namespace qlnt {
namespace {

// The smallest capability records GDI may hand over (their 32-bit sizes).
constexpr ULONG kGdiInfoBytes = 304;
constexpr ULONG kDevInfoBytes = 300;
// A frequency above this asks for the default rate.
constexpr ULONG kHighestFrequency = 255;
constexpr std::size_t kPaletteEntries = 256;

// The platform's twenty static colours: entries 0-9 and 246-255.
constexpr PALETTEENTRY kLowStatic[] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
};
constexpr PALETTEENTRY kHighStatic[] = {
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0},
};
// 10 + 10 = 20. fillGdiInfo reports this as the colour count of an indexed mode, although the
// palette itself has 256 entries.
constexpr std::size_t kStaticColors = std::size(kLowStatic) + std::size(kHighStatic);

// GDIINFO values.
constexpr ULONG kGdiVersion = 0x4000;
constexpr ULONG kRasterDisplay = 1;
constexpr ULONG kTextCaps = 0x2000;
constexpr ULONG kHalftone8 = 4;
constexpr ULONG kHalftoneFlags = 4;
constexpr ULONG kHalftonePatternSize = 3;
constexpr ULONG kPrimaryOrder = 4;
constexpr LONG kGamma = 20000;
constexpr COLORINFO kColorInfo = {
    {6700, 3300, 0}, {2100, 7100, 0}, {1400, 800, 0}, {1750, 3950, 0}, {4050, 2050, 0}, {4400, 5200, 0},
    {3127, 3290, 0}, kGamma,          kGamma,         kGamma,         0,               0,
    0,               0,               0,              0,
};

// DEVINFO values.
constexpr FLONG kGraphicsCaps =
    GCAPS_ALTERNATEFILL | GCAPS_OPAQUERECT | GCAPS_MONO_DITHER | GCAPS_ASYNCMOVE | GCAPS_DIRECTDRAW;
constexpr FLONG kPaletteCaps = GCAPS_COLOR_DITHER | GCAPS_PALMANAGED | GCAPS_DITHERONREALIZE;
constexpr BYTE kFixedPitch = 1;
constexpr BYTE kVariablePitch = 2;
constexpr BYTE kStrokeClipPrecision = 2;
constexpr BYTE kProofQuality = 2;
constexpr USHORT kDitherCell = 8;

// Pixel-format flags of a mode record and the palette each asks for.
constexpr std::uint16_t kFormat565 = 0x80;
// Two bits, 0x400 and 0x40. createPalette tests for a nonzero AND, so either bit alone selects the
// 5-5-5 masks.
constexpr std::uint16_t kFormat555 = 0x440;
constexpr std::uint16_t kFormatBgr = 0x1300;

LOGFONTW font(LONG height, LONG width, LONG weight, BYTE clipPrecision, BYTE quality, BYTE pitch,
              const char16_t* face) {
  LOGFONTW made{};
  made.lfHeight = height;
  made.lfWidth = width;
  made.lfWeight = weight;
  made.lfClipPrecision = clipPrecision;
  made.lfQuality = quality;
  made.lfPitchAndFamily = pitch;
  // The bound i + 1 < size leaves the last unit unwritten, so a longer face name is cut and still
  // ends in the zero from the initialisation above.
  for (std::size_t i = 0; face[i] != 0 && i + 1 < std::size(made.lfFaceName); ++i) made.lfFaceName[i] = face[i];
  return made;
}

// 32 and 24 must match exactly. Any other depth below 15 becomes 8 bits and the rest 16, so a
// 15-bit mode gets BMF_16BPP.
ULONG bitmapFormatOf(ULONG bitsPerPixel) {
  if (bitsPerPixel == 32) return BMF_32BPP;
  if (bitsPerPixel == 24) return BMF_24BPP;
  if (bitsPerPixel < 15) return BMF_8BPP;
  return BMF_16BPP;
}

// Works by upper bounds rather than exact depths: 8 gives 4, 15 and 16 give 5, 24 gives 6 and 32
// gives 7.
ULONG halftoneFormatOf(ULONG bitsPerPixel) {
  if (bitsPerPixel <= 8) return kHalftone8;
  if (bitsPerPixel <= 16) return 5;
  if (bitsPerPixel <= 24) return 6;
  return 7;
}

// Inserts at the head of the board's list, which therefore runs from newest to oldest. `newer` is
// not written here, so it must be null on entry, as the zeroed allocation leaves it. The callers
// hold the driver lock.
void link(PDev& pdev, BoardRecord& record) {
  pdev.older = record.pdevList;
  if (pdev.older != nullptr) pdev.older->newer = &pdev;
  record.pdevList = &pdev;
}

void unlink(PDev& pdev) {
  // No newer neighbour means this PDEV is the head, so the board's list pointer has to move
  // instead of a neighbour's link.
  if (pdev.newer != nullptr) {
    pdev.newer->older = pdev.older;
  } else {
    pdev.board->pdevList = pdev.older;
  }
  if (pdev.older != nullptr) pdev.older->newer = pdev.newer;
  pdev.newer = nullptr;
  pdev.older = nullptr;
}

// Gives the PDEV its GDI palette, and at 8 bits or less the entry table that DrvSetPalette later
// updates. The format flags are tested in order, so 565 wins if several are set. With no known
// flag the palette stays null and the result is false.
bool createPalette(PDev& pdev, const ModeRecord& mode) {
  if (mode.bitsPerPixel <= 8) {
    KernelPtr<PALETTEENTRY> entries = allocateZeroed<PALETTEENTRY>(kPaletteEntries * sizeof(PALETTEENTRY));
    if (!entries) return false;
    std::copy(std::begin(kLowStatic), std::end(kLowStatic), entries.get());
    // The high block starts at 256 - 10 = 246 and fills up to 255. Entries 10 to 245 stay zero
    // until GDI sets them.
    std::copy(std::begin(kHighStatic), std::end(kHighStatic), entries.get() + kPaletteEntries - std::size(kHighStatic));
    // The PDEV owns the table before the palette is created, so if EngCreatePalette fails,
    // destroyPdev still frees it.
    pdev.paletteEntries = entries.release();
    pdev.palette = EngCreatePalette(PAL_INDEXED, kPaletteEntries, reinterpret_cast<ULONG*>(pdev.paletteEntries), 0,
                                    0, 0);
  } else if ((mode.pixelFormat & kFormat565) != 0) {
    pdev.palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  } else if ((mode.pixelFormat & kFormat555) != 0) {
    pdev.palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  } else if ((mode.pixelFormat & kFormatBgr) != 0) {
    pdev.palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  return pdev.palette != nullptr;
}

// Reads the mode fields and the refresh rate from the PDEV, so it must run after DrvEnablePDEV has
// filled them in.
void fillGdiInfo(GDIINFO& info, const PDev& pdev, const DEVMODEW* devmode) {
  const bool indexed = pdev.bitsPerPixel <= 8;
  info = GDIINFO{};
  info.ulVersion = kGdiVersion;
  info.ulTechnology = kRasterDisplay;
  info.ulHorzSize = 320;
  info.ulVertSize = 240;
  info.ulHorzRes = pdev.width;
  info.ulVertRes = pdev.height;
  info.cBitsPixel = pdev.bitsPerPixel;
  info.cPlanes = 1;
  info.ulNumColors = indexed ? kStaticColors : 0xFFFFFFFFu;
  // The DPI is passed through from the DEVMODE; without one, both axes report 0.
  info.ulLogPixelsX = devmode != nullptr ? devmode->dmLogPixels : 0;
  info.ulLogPixelsY = info.ulLogPixelsX;
  info.flTextCaps = kTextCaps;
  info.ulDACRed = 8;
  info.ulDACGreen = 8;
  info.ulDACBlue = 8;
  info.ulAspectX = 36;
  info.ulAspectY = 36;
  // The diagonal of a 36 x 36 pixel aspect: the square root of 36² + 36² is about 50.9, rounded to
  // 51.
  info.ulAspectXY = 51;
  info.xStyleStep = 1;
  info.yStyleStep = 1;
  info.denStyleStep = 3;
  info.ulNumPalReg = indexed ? kPaletteEntries : 0;
  info.ciDevice = kColorInfo;
  info.ulPrimaryOrder = kPrimaryOrder;
  info.ulHTPatternSize = kHalftonePatternSize;
  info.ulHTOutputFormat = halftoneFormatOf(pdev.bitsPerPixel);
  info.flHTFlags = kHalftoneFlags;
  info.ulVRefresh = pdev.refreshRate;
  info.ulPanningHorzRes = pdev.width;
  info.ulPanningVertRes = pdev.height;
}

// Needs the finished palette and the module's operation table, so it runs after enablePdev and
// createPalette.
void fillDevInfo(DEVINFO& info, const PDev& pdev) {
  info = DEVINFO{};
  info.flGraphicsCaps = kGraphicsCaps | (pdev.bitsPerPixel <= 8 ? kPaletteCaps : 0);
  info.lfDefaultFont = font(16, 7, 700, 0, 0, kVariablePitch, u"System");
  info.lfAnsiVarFont = font(12, 9, 400, kStrokeClipPrecision, kProofQuality, kVariablePitch, u"MS Sans Serif");
  info.lfAnsiFixFont = font(12, 9, 400, kStrokeClipPrecision, kProofQuality, kFixedPitch, u"Courier");
  info.cFonts = 0;
  info.iDitherFormat = pdev.bitmapFormat;
  info.cxDither = kDitherCell;
  info.cyDither = kDitherCell;
  info.hpalDefault = pdev.palette;
  // The ramp is offered above 8 bits, and only if the module has the operation;
  // DrvIcmSetDeviceGammaRamp tests the same slot before it calls it.
  if (pdev.bitsPerPixel > 8 && pdev.device2d.ops.setGammaRamp != nullptr) info.flGraphicsCaps2 = GCAPS2_CHANGEGAMMARAMP;
}

// Takes a PDEV down: its palette, its place in the board's list and count,
// the 2D module's part. The board record stays.
void destroyPdev(PDev* pdev) {
  BoardInfo& info = pdev->board->info;
  if (pdev->palette != nullptr) EngDeletePalette(pdev->palette);
  // A PDEV that is gone is not the one on the screen, nor are its entries
  // the palette in the hardware.
  if (info.hardwarePalette == pdev->paletteEntries) info.hardwarePalette = nullptr;
  EngFreeMem(pdev->paletteEntries);
  // The links and the board pointer are read from the PDEV, so this has to come before its memory
  // is freed.
  unlink(*pdev);
  if (info.activePdev == pdev) info.activePdev = nullptr;
  if (info.pdevRefs > 0) --info.pdevRefs;
  // device2d is a member of the PDEV, so the module must finish with it before the free below.
  deviceModule().disablePdev(&pdev->device2d);
  EngFreeMem(pdev);
}

}  // namespace
}  // namespace qlnt

using namespace qlnt;

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                     DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
  // Both size checks come before the lock and the board record, so nothing has to be undone here.
  // They also guarantee that the copies at the end fill at least the smallest records.
  if (cjCaps < kGdiInfoBytes || cjDevInfo < kDevInfoBytes || pdevcaps == nullptr || pdi == nullptr) return nullptr;
  std::lock_guard lock(driverLock());
  BoardRecord* record = GetBoardRecord(hDriver);
  if (record == nullptr) return nullptr;

  // From here on, each failure path passes the board record to FreeBoardRecord after the PDEV is
  // gone.
  KernelPtr<PDev> made = allocateZeroed<PDev>(pdevBytes());
  if (!made) {
    FreeBoardRecord(record);
    return nullptr;
  }
  PDev* pdev = made.get();
  pdev->board = record;
  pdev->hDriver = hDriver;
  // The module is handed just device2d, so its way to the board must be set before enablePdev.
  pdev->device2d.board = &record->info;
  link(*pdev, *record);
  // This failure is undone by hand: destroyPdev would also lower a reference count not yet raised
  // and call disablePdev for a PDEV the module did not enable.
  if (deviceModule().enablePdev(&pdev->device2d) != 0) {
    unlink(*pdev);
    made.reset();
    FreeBoardRecord(record);
    return nullptr;
  }
  ++record->info.pdevRefs;

  // The mode: the board's, or the one the DEVMODE asks for (mode 0 when the
  // module has none such).
  ULONG modeWord = record->info.modeNumber;
  if (pdm != nullptr) {
    // 60 is passed on as it is, while 300 becomes 0, the default rate.
    const ULONG frequency = pdm->dmDisplayFrequency > kHighestFrequency ? 0 : pdm->dmDisplayFrequency;
    const LONG found = pdev->device2d.ops.findMode(&pdev->device2d, pdm->dmPelsWidth, pdm->dmPelsHeight,
                                                   pdm->dmBitsPerPel, frequency);
    modeWord = found < 0 ? 0 : static_cast<ULONG>(found);
  }
  // The low byte of the mode word picks the mode and the next byte its refresh rate: 0x0203 means
  // mode 3 with rate 2 of that mode's list.
  const ModeRecord* mode = &record->info.modeTable[modeWord & 0xFF];
  // Sixteen bits keep both the mode byte and the rate byte; the surface code later passes this
  // word to setMode.
  pdev->modeWord = static_cast<USHORT>(modeWord);
  pdev->bitmapFormat = bitmapFormatOf(mode->bitsPerPixel);
  pdev->width = mode->width;
  pdev->height = mode->height;
  pdev->bitsPerPixel = mode->bitsPerPixel;
  pdev->refreshRate = mode->refreshRates[(modeWord >> 8) & 0xFF];

  if (!createPalette(*pdev, *mode)) {
    // destroyPdev frees the memory itself, so the owning pointer must let go first or the PDEV
    // would be freed twice.
    made.release();
    destroyPdev(pdev);
    FreeBoardRecord(record);
    return nullptr;
  }

  // GDI's records are filled as far as GDI's buffers reach.
  GDIINFO gdiInfo;
  fillGdiInfo(gdiInfo, *pdev, pdm);
  std::memcpy(pdevcaps, &gdiInfo, std::min<std::size_t>(cjCaps, sizeof gdiInfo));
  DEVINFO devInfo;
  fillDevInfo(devInfo, *pdev);
  std::memcpy(pdi, &devInfo, std::min<std::size_t>(cjDevInfo, sizeof devInfo));
  // Ownership passes to GDI as the handle, until DrvDisablePDEV takes it back.
  return reinterpret_cast<DHPDEV>(made.release());
}

// Stores the handle that the surface code passes to EngAssociateSurface, so it must be set before
// DrvEnableSurface runs.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<PDev*>(dhpdev)->hdev = hdev; }

void DrvDisablePDEV(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr) return;
  // The board's PDEV list and reference count are shared with DrvEnablePDEV, which changes them
  // under the same lock.
  std::lock_guard lock(driverLock());
  destroyPdev(pdev);
}
