// GDI's device bitmaps, and the claims of the kernel OpenGL extension on the
// memory they live in: while it has windows the heap is dropped and every
// device bitmap lives in a DIB.
#include <algorithm>
#include <cstdint>

#include "ddi_entries.h"
#include "display_driver.h"
#include "offscreen_heap.h"

namespace qlnt {
namespace {

// Bitmaps this small gain little from video memory.
constexpr LONG kSmallSide = 32;
constexpr LONG kNarrowestSide = 16;
constexpr LONG kHeightMargin = 4;

void unlinkBitmap(PDev& pdev, DeviceSurface& bitmap) {
  if (bitmap.newer != nullptr) bitmap.newer->older = bitmap.older;
  if (bitmap.older != nullptr) bitmap.older->newer = bitmap.newer;
  if (pdev.newestBitmap == &bitmap) pdev.newestBitmap = bitmap.older;
  bitmap.newer = bitmap.older = nullptr;
}

}  // namespace

void ClaimOffscreenMemory(PDev* pdev, LONG delta) {
  if (pdev == nullptr) return;
  std::int32_t& claims = pdev->board->glClaimCount;
  const std::int32_t before = claims;
  // An unbalanced release leaves the count at 0, never below.
  claims = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{before} + delta, 0, INT32_MAX));
  // The first claim drops the heap; the last release brings back the heap
  // the claims kept away (none when there was none to keep away).
  if (before == 0 && claims == 1) {
    const bool hadHeap = pdev->heaps != nullptr;
    DisableOffscreenHeap(*pdev);
    pdev->heapWanted = hadHeap ? 1 : 0;
  }
  if (before == 1 && claims == 0 && pdev->heapWanted != 0) {
    pdev->heapWanted = 0;
    EnableOffscreenHeap(*pdev);
  }
}

}  // namespace qlnt

using namespace qlnt;

HBITMAP DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL size, ULONG format) {
  auto* pdev = reinterpret_cast<PDev*>(dhpdev);
  if (pdev == nullptr || !heapExists(*pdev) || format != pdev->bitmapFormat) return nullptr;
  if ((size.cx <= kSmallSide && size.cy <= kSmallSide) || size.cx < kNarrowestSide || size.cy < kNarrowestSide ||
      size.cy > static_cast<LONG>(pdev->height) - kHeightMargin) {
    return nullptr;
  }
  AreaNode* node = AllocOffscreenArea(*pdev, static_cast<ULONG>(size.cx), static_cast<ULONG>(size.cy));
  if (node == nullptr) return nullptr;
  KernelPtr<DeviceSurface> record = allocateZeroed<DeviceSurface>();
  HBITMAP bitmap = record != nullptr ? EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(record.get()), size, format)
                                     : nullptr;
  const auto surface = reinterpret_cast<HSURF>(bitmap);
  if (bitmap == nullptr || !EngAssociateSurface(surface, pdev->hdev, pdev->hooks | HOOK_SYNCHRONIZEACCESS)) {
    if (bitmap != nullptr) EngDeleteSurface(surface);
    FreeOffscreenArea(*pdev, node);
    return nullptr;
  }
  DeviceSurface& b = *record.release();
  b.format = static_cast<BYTE>(format);
  b.surface = surface;
  b.width = static_cast<ULONG>(size.cx);
  b.height = static_cast<ULONG>(size.cy);
  b.pdev = pdev;
  PlaceInArea(b, node);
  b.older = pdev->newestBitmap;
  if (b.older != nullptr) b.older->newer = &b;
  pdev->newestBitmap = &b;
  return bitmap;
}

void DrvDeleteDeviceBitmap(DHSURF dhsurf) {
  auto* bitmap = reinterpret_cast<DeviceSurface*>(dhsurf);
  if (bitmap == nullptr || bitmap->pdev == nullptr) return;
  PDev& pdev = *bitmap->pdev;
  unlinkBitmap(pdev, *bitmap);
  if (bitmap->kind == kSurfaceOffscreen) {
    AreaNode* node = bitmap->node;
    bitmap->kind = 0;
    FreeOffscreenArea(pdev, node);
  } else if (bitmap->kind == kSurfaceDib) {
    DropDib(*bitmap);
  }
  EngFreeMem(bitmap);
}
