// The image's entry and the two calls that enable and disable DirectDraw on
// a PDEV: the context, the callback tables and what an enable leaves.
#include "ddraw_image.h"

// The callbacks (callbacks.cpp) and the information call (driver_info.cpp).
DWORD DdCreateSurface(DD_CREATESURFACEDATA* data);
DWORD DdWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* data);
DWORD DdCanCreateSurface(DD_CANCREATESURFACEDATA* data);
DWORD DdGetScanLine(DD_GETSCANLINEDATA* data);
DWORD DdMapMemory(DD_MAPMEMORYDATA* data);
DWORD DdFlip(DD_FLIPDATA* data);
DWORD DdLock(DD_LOCKDATA* data);
DWORD DdUnlock(DD_UNLOCKDATA* data);
DWORD DdBlt(DD_BLTDATA* data);
DWORD DdSetColorKey(DD_SETCOLORKEYDATA* data);
DWORD DdGetBltStatus(DD_GETBLTSTATUSDATA* data);
DWORD DdGetFlipStatus(DD_GETFLIPSTATUSDATA* data);
DWORD DdUpdateOverlay(DD_UPDATEOVERLAYDATA* data);
DWORD DdSetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* data);
BOOL DdGetDirectDrawInfo(PDev* pdev, DD_HALINFO* halInfo, DWORD* heapCount, VIDEOMEMORY* heaps, DWORD* fourCcCount,
                         DWORD* fourCcCodes);

namespace qldd {
namespace {

// Five bits are set, one for each callback that callbackTemplate fills, so the two must change
// together.
constexpr DWORD kCallbackFlags = 0x800000B2;
// Nine bits are set, matching the nine callbacks of surfaceCallbackTemplate.
constexpr DWORD kSurfaceCallbackFlags = 0xF7A;

DD_CALLBACKS callbackTemplate() {
  DD_CALLBACKS t{};
  t.dwSize = sizeof t;
  t.dwFlags = kCallbackFlags;
  t.CreateSurface = DdCreateSurface;
  t.WaitForVerticalBlank = DdWaitForVerticalBlank;
  t.CanCreateSurface = DdCanCreateSurface;
  t.GetScanLine = DdGetScanLine;
  t.MapMemory = DdMapMemory;
  return t;
}

DD_SURFACECALLBACKS surfaceCallbackTemplate() {
  DD_SURFACECALLBACKS t{};
  t.dwSize = sizeof t;
  t.dwFlags = kSurfaceCallbackFlags;
  t.Flip = DdFlip;
  t.Lock = DdLock;
  t.Unlock = DdUnlock;
  t.Blt = DdBlt;
  t.SetColorKey = DdSetColorKey;
  t.GetBltStatus = DdGetBltStatus;
  t.GetFlipStatus = DdGetFlipStatus;
  t.UpdateOverlay = DdUpdateOverlay;
  t.SetOverlayPosition = DdSetOverlayPosition;
  return t;
}

// Only fills the caller's tables. Each one is optional and a null pointer is skipped, so only a
// null PDEV makes this fail.
BOOL DdEnableDirectDraw(PDev* pdev, DD_CALLBACKS* callbacks, DD_SURFACECALLBACKS* surfaceCallbacks,
                        DD_PALETTECALLBACKS* paletteCallbacks) {
  if (pdev == nullptr) return FALSE;
  if (callbacks != nullptr) *callbacks = callbackTemplate();
  if (surfaceCallbacks != nullptr) *surfaceCallbacks = surfaceCallbackTemplate();
  if (paletteCallbacks != nullptr) {
    *paletteCallbacks = DD_PALETTECALLBACKS{};
    // With everything but the size zero, the palette table offers no callbacks.
    paletteCallbacks->dwSize = sizeof *paletteCallbacks;
  }
  return TRUE;
}

// Gives back the engine client and the private block but leaves the context itself allocated:
// DrvDisableDirectDraw still reads its pointer afterwards, unloads the image and then frees it.
void DdDisableDirectDraw(PDev* pdev) {
  if (pdev == nullptr || pdev->ddEntries.context == nullptr) return;
  DdHalModule& module = contextOf(*pdev).module;
  kHalDescriptor.disable(module);
  if (module.privateBlock != nullptr) EngFreeMem(module.privateBlock);
  // Cleared so that a second disable on the same context does not free the block twice.
  module.privateBlock = nullptr;
}

}  // namespace
}  // namespace qldd

using namespace qldd;

// Exported with C linkage because bindDirectDraw finds the entry by a plain name string. Any
// result but 0 makes it unload the image, and both failures return before entries is touched.
extern "C" __attribute__((visibility("default"))) LONG fp12_init_if(DdHelperIn* in, DdEntries* entries) {
  if (in == nullptr || entries == nullptr || in->board == nullptr) return -1;
  // Zeroed memory matters: enableModule takes a non-null hwContext as already allocated, and
  // disable frees any non-null privateBlock.
  auto* context = static_cast<DdHalContext*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DdHalContext), kDdTag));
  if (context == nullptr) return -1;
  context->board = in->board;
  context->pendingFlip = kDdNoPendingFlip;
  // Points into the board record, which must therefore outlive the context.
  context->module.board = &in->board->info;
  entries->pfnGetDirectDrawInfo = DdGetDirectDrawInfo;
  entries->pfnEnableDirectDraw = DdEnableDirectDraw;
  entries->pfnDisableDirectDraw = DdDisableDirectDraw;
  // Ownership passes to the display driver here.
  entries->context = context;
  return 0;
}
