// The primary surface: the mode set, the conversion and shadow bitmaps, the
// screen's device-surface record and the hooks; and switching the device
// off and on, with the offscreen heap and its bitmaps.
#include "ddi_entries.h"
#include "display_driver.h"
#include "miniport/requests.h"
#include "offscreen_heap.h"

namespace qlnt {
namespace {

constexpr FLONG kBaseHooks = HOOK_BITBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_LINETO | HOOK_COPYBITS;
constexpr LONG kConversionSide = 8;

// Any format other than the three listed counts as four bytes, which covers BMF_32BPP.
ULONG bytesPerPixelOf(ULONG bitmapFormat) {
  switch (bitmapFormat) {
    case BMF_8BPP: return 1;
    case BMF_16BPP: return 2;
    case BMF_24BPP: return 3;
    default: return 4;
  }
}

// Adds a hook for each optional drawing call the module can serve. For transparent and alpha blits
// one of the two source kinds is enough, so the drawing code may still meet an empty slot for the
// other.
FLONG hooksOf(const DeviceOps2D& ops) {
  FLONG hooks = kBaseHooks;
  if (ops.blendScreenToScreenKey != nullptr || ops.blendMemoryToScreenKey != nullptr) hooks |= HOOK_TRANSPARENTBLT;
  if (ops.blendScreenToScreenAlpha != nullptr || ops.blendMemoryToScreenAlpha != nullptr) hooks |= HOOK_ALPHABLEND;
  if (ops.gradientFill != nullptr) hooks |= HOOK_GRADIENTFILL;
  return hooks;
}

// Stops at the first failure and leaves what it has built in the PDEV; DrvEnableSurface then
// clears up through DrvDisableSurface.
bool enableSurface(PDev& pdev) {
  BoardInfo& info = pdev.board->info;
  Device2dPdev& device = pdev.device2d;
  device.ops.setMode(&device, pdev.modeWord);
  info.activePdev = &pdev;
  if (pdev.paletteEntries != nullptr) {
    device.ops.setPalette(&device, 0, 256, pdev.paletteEntries);
    // Marks these entries as loaded, so DrvSetPalette can send just the changed range instead of
    // all 256.
    info.hardwarePalette = pdev.paletteEntries;
  }
  const ULONG bytesPerPixel = bytesPerPixelOf(pdev.bitmapFormat);
  // The stride is eight pixels: 8 bytes at 8 bits per pixel, 24 at 24 and 32 at 32. With null
  // bits, GDI allocates the memory.
  if (!makeLockedBitmap(pdev, SIZEL{kConversionSide, kConversionSide}, static_cast<LONG>(8 * bytesPerPixel), nullptr,
                        pdev.conversionBitmap, pdev.conversionSurface)) {
    return false;
  }
  const SIZEL size{static_cast<LONG>(pdev.width), static_cast<LONG>(pdev.height)};
  const LONG stride = info.currentMode.stride;
  // Despite its name this bitmap is no copy: its bits are the frame buffer, so GDI drawing into it
  // lands on the screen.
  if (!makeLockedBitmap(pdev, size, stride, info.frameBufferAddress, pdev.shadowBitmap, pdev.shadowSurface)) {
    return false;
  }
  DeviceSurface& screen = pdev.screen;
  screen.format = static_cast<BYTE>(pdev.bitmapFormat);
  screen.kind = kSurfaceScreen;
  screen.surface = reinterpret_cast<HSURF>(pdev.shadowBitmap);
  screen.bits = info.frameBufferAddress;
  screen.stride = stride;
  screen.width = pdev.width;
  screen.height = pdev.height;
  screen.dib = pdev.shadowSurface;
  screen.pdev = &pdev;
  // The handle GDI keeps is the address of pdev.screen, so that record must stay in place while
  // the surface exists.
  pdev.surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&screen), size, pdev.bitmapFormat);
  if (pdev.surface == nullptr) return false;
  pdev.hooks = hooksOf(device.ops);
  return EngAssociateSurface(pdev.surface, pdev.hdev, pdev.hooks) != FALSE;
}

}  // namespace

// On failure the bitmap may already exist without a lock. The caller must still pass both outputs
// to dropBitmap.
bool makeLockedBitmap(PDev& pdev, SIZEL size, LONG stride, PVOID bits, HBITMAP& bitmap, SURFOBJ*& locked) {
  bitmap = EngCreateBitmap(size, stride, pdev.bitmapFormat, BMF_TOPDOWN, bits);
  if (bitmap == nullptr) return false;
  const auto surface = reinterpret_cast<HSURF>(bitmap);
  if (!EngAssociateSurface(surface, pdev.hdev, 0)) return false;
  locked = EngLockSurface(surface);
  return locked != nullptr;
}

// Unlocks before deleting and accepts a half-made pair. Both references end up null, so a second
// call does nothing.
void dropBitmap(HBITMAP& bitmap, SURFOBJ*& locked) {
  if (locked != nullptr) EngUnlockSurface(locked);
  if (bitmap != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  locked = nullptr;
  bitmap = nullptr;
}

}  // namespace qlnt

using namespace qlnt;

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr) return nullptr;
  if (!enableSurface(*pdev)) {
    DrvDisableSurface(dhpdev);
    return nullptr;
  }
  return pdev->surface;
}

void DrvDisableSurface(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr) return;
  // GDI has deleted the device bitmaps; the heap goes with the surface.
  DisableOffscreenHeap(*pdev);
  // The device surface goes first, since it refers to the screen record and that record to the
  // shadow bitmap, both cleared below.
  if (pdev->surface != nullptr) EngDeleteSurface(pdev->surface);
  pdev->surface = nullptr;
  pdev->hooks = 0;
  pdev->screen = DeviceSurface{};
  dropBitmap(pdev->shadowBitmap, pdev->shadowSurface);
  dropBitmap(pdev->conversionBitmap, pdev->conversionSurface);
}

BOOL DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr) return FALSE;
  BoardInfo& info = pdev->board->info;
  if (bEnable) {
    pdev->device2d.ops.setMode(&pdev->device2d, pdev->modeWord);
    // The heap was taken down when the device was switched off, so it is set up again once the
    // mode is back.
    EnableOffscreenHeap(*pdev);
    info.activePdev = pdev;
    return TRUE;
  }
  // The device may not leave while a bitmap would stay in its memory.
  if (!MoveAllOffscreenToDib(*pdev)) return FALSE;
  // The heap may go only after its bitmaps have been moved out; if the move fails, the function
  // returns before the device is reset.
  DisableOffscreenHeap(*pdev);
  DWORD returned = 0;
  EngDeviceIoControl(pdev->hDriver, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0, &returned);
  // Another PDEV may have become the active one, and its mark must stay.
  if (info.activePdev == pdev) info.activePdev = nullptr;
  return TRUE;
}
