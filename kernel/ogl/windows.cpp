// Windows with a pixel format: their records, made when the format is set,
// and the tracking of their visible region through the window object's
// notices, until the window goes.
#include <algorithm>
#include <iterator>

#include "kernel_context.h"
#include "settings.h"
#include "window_record.h"

namespace qlkx {
namespace {

// What the window object reports: client-region deltas, client regions and
// surface deltas.
constexpr FLONG kWindowNotices = WO_RGN_CLIENT_DELTA | WO_RGN_CLIENT | WO_RGN_SURFACE_DELTA;
// Exposed and uncovered areas are cleared in all 24 colour bits.
constexpr ULONG kClearMask = 0xFFFFFF;

bool isEmpty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

// Calls `each` for every rectangle of the region the object presents: its
// bounds when it is one rectangle, each enumerated rectangle when complex.
template <typename Each>
void forEachRect(WNDOBJ* pwo, Each&& each) {
  const CLIPOBJ& region = pwo->coClient;
  if (region.iDComplexity == DC_RECT) {
    if (!isEmpty(region.rclBounds)) each(region.rclBounds);
    return;
  }
  if (region.iDComplexity != DC_COMPLEX) return;
  WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
  bool more = true;
  while (more) {
    ClipBlock block{};
    more = WNDOBJ_bEnum(pwo, sizeof block, reinterpret_cast<ULONG*>(&block)) != FALSE;
    for (ULONG i = 0; i < std::min<ULONG>(block.count, kClipBlockRects); ++i) each(block.rects[i]);
    if (block.count == 0) break;
  }
}

ClipNode* newClipNode() { return allocateZeroed<ClipNode>().release(); }

// The client region: a new clip list, each rectangle filled with the
// window's identifier. A list cut short by a failed allocation keeps what it
// has; an empty rectangle or a region of another complexity leaves none.
void rebuildClipList(OglBoard& board, WNDOBJ* pwo, WindowRecord& record) {
  freeClipList(record);
  const CLIPOBJ& region = pwo->coClient;
  const ULONG id = record.windowId.id;
  if (region.iDComplexity == DC_RECT) {
    if (isEmpty(region.rclBounds)) return;
    ClipNode* node = newClipNode();
    if (node == nullptr) return;
    node->block.count = 1;
    node->block.rects[0] = region.rclBounds;
    fillWindowId(board, region.rclBounds, id);
    record.clipList = node;
    record.clipRectCount = 1;
    return;
  }
  if (region.iDComplexity != DC_COMPLEX) return;
  WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
  ClipNode** link = &record.clipList;
  bool more = true;
  while (more) {
    ClipNode* node = newClipNode();
    if (node == nullptr) return;
    more = WNDOBJ_bEnum(pwo, sizeof node->block, reinterpret_cast<ULONG*>(&node->block)) != FALSE;
    node->block.count = std::min<ULONG>(node->block.count, kClipBlockRects);
    if (node->block.count == 0) {
      EngFreeMem(node);
      return;
    }
    for (ULONG i = 0; i < node->block.count; ++i) fillWindowId(board, node->block.rects[i], id);
    record.clipRectCount += node->block.count;
    *link = node;
    link = &node->next;
  }
}

void clientRegionChanged(OglBoard& board, WNDOBJ* pwo, WindowRecord& record) {
  record.clipChanged = 1;
  record.changedSinceSwap = 1;
  rebuildClipList(board, pwo, record);
  const RECTL& client = pwo->rclClient;
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  const bool known = record.lastX != -1;
  const bool moved = client.left != record.lastX || client.top != record.lastY;
  const bool sameSize = width == record.lastWidth && height == record.lastHeight;
  if (known && moved && (board.record->info.noClip == 0 || sameSize)) {
    const LONG dx = client.left - record.lastX;
    const LONG dy = client.top - record.lastY;
    forEachClipRect(record, [&](const RECTL& r) { moveCopy(board, r, dx, dy); });
  }
  record.lastX = client.left;
  record.lastY = client.top;
  record.lastWidth = width;
  record.lastHeight = height;
}

void windowDeleted(OglBoard& board, WNDOBJ* pwo, WindowRecord* record) {
  BoardInfo& info = board.record->info;
  PDev* newest = board.record->pdevList;
  if (info.pfnClaimOffscreen != nullptr) info.pfnClaimOffscreen(newest, -1);
  if (info.oglWindowCount > 0 && --info.oglWindowCount == 0 && info.pfnSetDrawAllGdiBuffers != nullptr &&
      newest != nullptr) {
    info.pfnSetDrawAllGdiBuffers(newest, 0);
  }
  if (info.overlayTableWindow == pwo) info.overlayTableWindow = nullptr;
  EngFreeMem(record->accumBuffer);
  freeClipList(*record);
  ReleaseWindowId(info, record->windowId);
  // No context may keep drawing into the window, current or not.
  detachWindowContexts(board, pwo);
  EngFreeMem(record);
}

}  // namespace

void freeClipList(WindowRecord& record) {
  for (ClipNode* node = record.clipList; node != nullptr;) {
    ClipNode* next = node->next;
    EngFreeMem(node);
    node = next;
  }
  record.clipList = nullptr;
  record.clipRectCount = 0;
}

bool createWindow(OglBoard& board, SURFOBJ* surface, HWND hwnd, LONG index, const PIXELFORMATDESCRIPTOR& descriptor) {
  BoardInfo& info = board.record->info;
  WNDOBJ* pwo = EngCreateWnd(surface, hwnd, WindowChanged, kWindowNotices, index);
  if (pwo == nullptr || pwo == WNDOBJ_ALREADY_EXISTS) return false;
  KernelPtr<WindowRecord> record = allocateZeroed<WindowRecord>();
  if (record == nullptr) {
    // Without its record the window object would only hear notices that
    // nobody serves.
    EngDeleteWnd(pwo);
    return false;
  }
  const bool stereo = (descriptor.dwFlags & PFD_STEREO) != 0;
  record->accumWidth = -1;
  record->accumHeight = -1;
  record->pixelFormat = static_cast<ULONG>(index);
  record->swapByCopy = readFlag(info, Setting::FastBufferSwaps) || stereo ? 0 : 1;
  record->noTearing = readFlag(info, Setting::NoTearing) ? 1 : 0;
  std::fill(std::begin(record->overlayPalette), std::end(record->overlayPalette), kOverlayWhite);
  record->lastX = record->lastY = record->lastWidth = record->lastHeight = -1;
  record->hintWidth = record->hintHeight = kNoHintExtent;
  record->windowId = (descriptor.dwFlags & PFD_SUPPORT_GDI) != 0 ? WindowId{kGdiWindowId, false}
                                                                 : AllocateWindowId(info, descriptor);
  record->descriptor = descriptor;
  record->board = board.record;

  WNDOBJ_vSetConsumer(pwo, record.release());
  if (info.pfnClaimOffscreen != nullptr) info.pfnClaimOffscreen(reinterpret_cast<PDev*>(surface->dhpdev), +1);
  ++info.oglWindowCount;
  if (info.pfnSetDrawAllGdiBuffers != nullptr && board.record->pdevList != nullptr) {
    info.pfnSetDrawAllGdiBuffers(board.record->pdevList, readFlag(info, Setting::DrawAllGdiBuffers) ? 1 : 0);
  }
  return true;
}

void WindowChanged(WNDOBJ* pwo, FLONG fl) {
  std::lock_guard lock(imageLock());
  WindowRecord* record = windowRecordOf(pwo);
  OglBoard* found = record != nullptr ? boardFor(record->board) : nullptr;
  if (found == nullptr) return;
  OglBoard& board = *found;
  switch (fl) {
    case WOC_RGN_CLIENT_DELTA:
      forEachRect(pwo, [&](const RECTL& r) {
        maskedFill(board, r, 0, kClearMask);
        stencilFill(board, r, 0, kClearMask);
      });
      break;
    case WOC_RGN_CLIENT:
      clientRegionChanged(board, pwo, *record);
      break;
    case WOC_RGN_SURFACE_DELTA:
      forEachRect(pwo, [&](const RECTL& r) {
        fillWindowId(board, r, kGdiWindowId);
        maskedFill(board, r, 0, kClearMask);
      });
      break;
    case WOC_DELETE:
      windowDeleted(board, pwo, record);
      break;
    default:
      break;
  }
}

}  // namespace qlkx
