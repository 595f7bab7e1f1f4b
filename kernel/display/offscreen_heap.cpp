// The offscreen heap and punting (offscreen_heap.h).
#include "offscreen_heap.h"

#include "ddk/directdraw.h"
#include "display_driver.h"
#include "drawing_requests.h"

namespace qlnt {
namespace {

// Builds a record for each usable offscreen area, serves bitmap memory from those records and
// moves bitmaps between video memory and DIBs when the heap comes or goes. An area is served
// either by the DirectDraw heap starting at its offset or by a rectangle tree, and the free nodes
// of all trees share the PDEV's one list. Dropping the heap first moves the bitmaps out; a record
// whose bitmap could not move is held, and blocks allocation until that bitmap lets go. The last
// release of a held area frees the records, so record pointers must not be used after
// FreeOffscreenArea.
constexpr BYTE kUsableArea = 0x20;
constexpr BYTE kCopyRop = 0xCC;
// Both kinds of pointer in heapWord are aligned to more than one byte, which leaves bit 0 free to
// tell them apart.
constexpr std::uintptr_t kDirectDrawTag = 1;

// The PDEV's free list for the length of a change.
class FreeList {
 public:
  // Works on a copy of the list head, which the destructor writes back. The scope has to end
  // before other code reads or changes pdev.freeAreas, or one of the two changes is lost; hence
  // the inner blocks around its uses.
  explicit FreeList(PDev& pdev) : pdev_(pdev), list_{pdev.freeAreas} {}
  ~FreeList() { pdev_.freeAreas = list_.newest; }
  FreeList(const FreeList&) = delete;
  FreeList& operator=(const FreeList&) = delete;
  AreaList& operator*() { return list_; }

 private:
  PDev& pdev_;
  AreaList list_;
};

// The PDEV's DirectDraw heap that starts at the offset, or null.
VIDEOMEMORY* directDrawHeapAt(const PDev& pdev, FLATPTR offset) {
  for (ULONG h = 0; h < pdev.directDrawHeapCount && pdev.directDrawHeaps != nullptr; ++h) {
    if (pdev.directDrawHeaps[h].fpStart == offset) return &pdev.directDrawHeaps[h];
  }
  return nullptr;
}

bool fromDirectDraw(const HeapRecord& record) { return (record.heapWord & kDirectDrawTag) != 0; }

VIDEOMEMORY* videoMemoryOf(const HeapRecord& record) {
  return reinterpret_cast<VIDEOMEMORY*>(record.heapWord & ~kDirectDrawTag);
}

// Also null for a record whose heapWord is 0, so callers need no separate test for a record
// without an allocator.
AreaNode* rootOf(const HeapRecord& record) {
  return fromDirectDraw(record) ? nullptr : reinterpret_cast<AreaNode*>(record.heapWord);
}

AreaNode* topOf(AreaNode* node) {
  while (node->parent != nullptr) node = node->parent;
  return node;
}

// Takes a tree's free nodes off the free list (they stay in the tree).
void unlistTree(AreaList& list, AreaNode* node) {
  if (node == nullptr) return;
  // Flags 0 marks a free node. When a held record goes through a second drop, its free nodes are
  // already unlisted, and removing them again does nothing.
  if (node->flags == 0) list.remove(node);
  for (AreaNode* child : node->children) unlistTree(list, child);
}

// A bitmap still in video memory in the record's area.
bool holdsMemoryOf(const PDev& pdev, const HeapRecord& record) {
  // Judges by the bitmaps' own fields, so a bitmap giving up its memory must have its kind changed
  // or be unlinked before this is asked.
  for (const DeviceSurface* b = pdev.newestBitmap; b != nullptr; b = b->older) {
    if (b->kind == kSurfaceOffscreen && b->heap == &record) return true;
  }
  return false;
}

bool anyHeld(const PDev& pdev) {
  for (BYTE i = 0; i < pdev.heapCount; ++i) {
    if (pdev.heaps[i].held != 0) return true;
  }
  return false;
}

// Gives up the records, their views and their roots (no bitmap holds memory
// of them any more).
void releaseRecords(PDev& pdev) {
  {
    FreeList list(pdev);
    for (BYTE i = 0; i < pdev.heapCount; ++i) {
      HeapRecord& record = pdev.heaps[i];
      if (AreaNode* root = rootOf(record)) dropArea(*list, root);
      record.heapWord = 0;
      for (int v = 0; v < 2; ++v) dropBitmap(record.bitmaps[v], record.views[v]);
    }
  }
  EngFreeMem(pdev.heaps);
  pdev.heaps = nullptr;
  pdev.heapCount = 0;
}

// A copy between video memory and a DIB that the 2D module declines: the
// renderer copies through the heap record's view of the area, the engine
// idle around it.
void copyInBracket(PDev& pdev, BYTE destinationKind, BYTE sourceKind, SURFOBJ* to, SURFOBJ* from, RECTL rect,
                   POINTL origin) {
  Device2dPdev& device = pdev.device2d;
  // The kinds passed to both hooks must match those of the copy. Either hook may be absent, and
  // the copy then runs without it.
  if (device.ops.beginCpuAccess != nullptr) device.ops.beginCpuAccess(&device, destinationKind, sourceKind);
  EngCopyBits(to, from, nullptr, nullptr, &rect, &origin);
  if (device.ops.endCpuAccess != nullptr) device.ops.endCpuAccess(&device, destinationKind, sourceKind);
}

// The node's top left in its area's view.
POINTL inArea(const AreaNode& node) {
  // Node coordinates include the area's own position, while a view begins at the area's first
  // pixel. With the area at (0, 768), a node at (64, 800) lies at (64, 32) in the view.
  const OffscreenArea& area = *node.heap->area;
  return POINTL{static_cast<LONG>(node.x - area.x), static_cast<LONG>(node.y - area.y)};
}

Op2dRequest copyRequest(const DeviceSurface& bitmap) {
  Op2dRequest r{};
  r.width = static_cast<LONG>(bitmap.width);
  r.height = static_cast<LONG>(bitmap.height);
  r.rop = kCopyRop;
  r.flags = kRequestReadsSource;
  return r;
}

// A node handed out by a DirectDraw heap for width x height pixels.
AreaNode* allocFromDirectDraw(HeapRecord& record, ULONG width, ULONG height) {
  const OffscreenArea& area = *record.area;
  const ULONG bytes = record.bytesPerPixel;
  // A row wider than the area's pitch fits nowhere; asked for as it is, its
  // byte count could pass 32 bits and come back as a narrow one.
  const std::uint64_t rowBytes = std::uint64_t{width} * bytes;
  if (rowBytes > area.pitch) return nullptr;
  // The heap counts a row in bytes, so the horizontal alignment is converted from pixels; the
  // vertical one stays in rows.
  SURFACEALIGNMENT alignment{area.alignX * bytes, area.alignY};
  LONG pitch = 0;
  const FLATPTR offset = HeapVidMemAllocAligned(videoMemoryOf(record), static_cast<DWORD>(rowBytes), height,
                                                &alignment, &pitch);
  // Offset 0 means that the heap had no room. A block before the area's start, or one without a
  // usable pitch, cannot be turned into area coordinates, so it goes straight back.
  if (offset == 0 || offset < area.offset || pitch <= 0) {
    if (offset != 0) VidMemFree(videoMemoryOf(record)->lpHeap, offset);
    return nullptr;
  }
  auto* node = static_cast<AreaNode*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(AreaNode), kDriverTag));
  if (node == nullptr) {
    VidMemFree(videoMemoryOf(record)->lpHeap, offset);
    return nullptr;
  }
  const FLATPTR within = offset - area.offset;
  node->flags = kAreaHandedOut;
  node->kind = area.kind;
  node->alignX = area.alignX;
  node->alignY = area.alignY;
  // Kept because VidMemFree needs this very offset when the node is released.
  node->videoOffset = static_cast<ULONG>(offset);
  node->address = record.address + within;
  node->stride = static_cast<LONG>(area.pitch);
  node->heap = &record;
  // Turns the byte distance into a position. With a pitch of 4096 and 4 bytes per pixel, 8256
  // bytes into the area is 8256 % 4096 / 4 = 16 pixels across and 8256 / 4096 = 2 rows down,
  // before the area's own position is added.
  node->x = static_cast<ULONG>(within % static_cast<FLATPTR>(pitch) / bytes + area.x);
  node->y = static_cast<ULONG>(within / static_cast<FLATPTR>(pitch) + area.y);
  node->width = width;
  node->height = height;
  return node;
}

bool buildRecords(PDev& pdev) {
  const BoardInfo& info = pdev.board->info;
  BYTE usable = 0;
  // The same usage test selects the areas in the loop that fills the records, so the count and the
  // records match.
  for (BYTE i = 0; i < info.offscreenAreaCount; ++i) usable += (info.offscreenAreas[i].usage & kUsableArea) != 0;
  if (usable == 0) return false;
  pdev.heaps = static_cast<HeapRecord*>(
      EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(usable * sizeof(HeapRecord)), kDriverTag));
  if (pdev.heaps == nullptr) return false;
  // Set before the records are filled, so that after a failure releaseRecords walks all of them;
  // the zeroed memory makes the unfilled ones read as empty.
  pdev.heapCount = usable;
  HeapRecord* record = pdev.heaps;
  for (BYTE i = 0; i < info.offscreenAreaCount; ++i) {
    const OffscreenArea& area = info.offscreenAreas[i];
    if ((area.usage & kUsableArea) == 0) continue;
    record->area = &area;
    record->address = info.frameBufferAddress + area.offset;
    record->bytesPerPixel = static_cast<BYTE>(pdev.bitsPerPixel / 8);
    const SIZEL size{static_cast<LONG>(area.width), static_cast<LONG>(area.height)};
    for (int v = 0; v < 2; ++v) {
      if (!makeLockedBitmap(pdev, size, static_cast<LONG>(area.pitch), record->address, record->bitmaps[v],
                            record->views[v])) {
        return false;  // what was made goes with the records
      }
    }
    ++record;
  }
  FreeList list(pdev);
  for (BYTE i = 0; i < pdev.heapCount; ++i) {
    HeapRecord& r = pdev.heaps[i];
    const OffscreenArea& area = *r.area;
    // A DirectDraw heap at the same offset takes precedence. A rectangle tree over the same memory
    // would hand out pixels that the other allocator also considers its own.
    if (VIDEOMEMORY* heap = directDrawHeapAt(pdev, area.offset)) {
      r.heapWord = reinterpret_cast<std::uintptr_t>(heap) | kDirectDrawTag;
      continue;
    }
    AreaNode* root = makeRootArea(*list, area.kind, area.alignX, area.alignY, r.address,
                                  static_cast<LONG>(area.pitch), area.x, area.y, area.width, area.height, &r);
    if (root == nullptr) return false;
    r.heapWord = reinterpret_cast<std::uintptr_t>(root);
  }
  return true;
}

}  // namespace

// A single held record makes the whole heap count as absent, so no new bitmap is placed until the
// held memory is released.
bool heapExists(const PDev& pdev) { return pdev.heaps != nullptr && !anyHeld(pdev); }

bool heapUsesDirectDraw(const PDev& pdev) {
  for (BYTE i = 0; i < pdev.heapCount && pdev.heaps != nullptr; ++i) {
    if (fromDirectDraw(pdev.heaps[i])) return true;
  }
  return false;
}

bool heapOverlapsDirectDraw(const PDev& pdev) {
  if (!heapExists(pdev)) return false;
  for (BYTE i = 0; i < pdev.heapCount; ++i) {
    const HeapRecord& r = pdev.heaps[i];
    if (!fromDirectDraw(r) && directDrawHeapAt(pdev, r.area->offset) != nullptr) return true;
  }
  return false;
}

// Returns 1 at once for a heap already in service. Otherwise it clears out held records, builds
// new ones and brings the bitmaps back; a bitmap that finds no room stays in its DIB without
// making the call fail.
LONG EnableOffscreenHeap(PDev& pdev) {
  const BoardInfo& info = pdev.board->info;
  if (info.offscreenAreaCount == 0) return 0;
  if (pdev.board->glClaimCount != 0) {
    pdev.heapWanted = 1;
    return 0;
  }
  if (pdev.heaps != nullptr) {
    if (!anyHeld(pdev)) return 1;
    // A held bitmap moves first; until it has, its memory is nobody's.
    MoveAllOffscreenToDib(pdev);
    // When the last held bitmap moves, FreeOffscreenArea releases the records and sets this
    // pointer to null. If it is still set, some bitmap is stuck and nothing can be built yet.
    if (pdev.heaps != nullptr) return 0;
  }
  if (!buildRecords(pdev)) {
    // A failed build leaves its records in place, partly filled, and this is where they are given
    // up.
    if (pdev.heaps != nullptr) releaseRecords(pdev);
    return 0;
  }
  // Starts at the far end of the list so that the oldest bitmaps get the first choice of the video
  // memory.
  DeviceSurface* oldest = pdev.newestBitmap;
  while (oldest != nullptr && oldest->older != nullptr) oldest = oldest->older;
  for (DeviceSurface* b = oldest; b != nullptr; b = b->newer) {
    if (b->kind == kSurfaceDib) MoveDibToOffscreen(pdev, *b);
  }
  return 1;
}

bool MoveAllOffscreenToDib(PDev& pdev) {
  bool all = true;
  for (DeviceSurface* b = pdev.newestBitmap; b != nullptr; b = b->older) {
    // A failure does not end the loop: each bitmap that does move frees memory and leaves fewer
    // areas held.
    if (b->kind == kSurfaceOffscreen && MoveOffscreenToDib(pdev, *b) == 0) all = false;
  }
  return all;
}

// Clears heapWanted even when there is no heap; a caller that wants it rebuilt later has to set
// the flag after this call, as ClaimOffscreenMemory does.
void DisableOffscreenHeap(PDev& pdev) {
  pdev.heapWanted = 0;
  if (pdev.heaps == nullptr) return;
  MoveAllOffscreenToDib(pdev);
  if (pdev.heaps == nullptr) return;  // the last held bitmap moved
  {
    FreeList list(pdev);
    for (BYTE i = 0; i < pdev.heapCount; ++i) {
      HeapRecord& r = pdev.heaps[i];
      if (holdsMemoryOf(pdev, r)) {
        // Its free pieces leave the free list; its memory goes to no one.
        r.held = 1;
        unlistTree(*list, rootOf(r));
        continue;
      }
      // No bitmap uses this area, so its tree can go now although another record may be held. The
      // record itself stays until all of them can be released together.
      if (AreaNode* root = rootOf(r)) dropArea(*list, root);
      r.heapWord = 0;
    }
  }
  if (!anyHeld(pdev)) releaseRecords(pdev);
}

// Tries the rectangle trees first and the DirectDraw heaps only when no free node fits. The list
// may span several areas, so the caller learns from the node's heap which one it got.
AreaNode* AllocOffscreenArea(PDev& pdev, ULONG width, ULONG height) {
  if (!heapExists(pdev)) return nullptr;
  AreaNode* node = nullptr;
  {
    FreeList list(pdev);
    node = allocateArea(*list, width, height);
  }
  if (node != nullptr) {
    // Split pieces carry no address, so it is worked out from the root's. A piece 16 pixels right
    // of and 2 rows below the root, with stride 4096 and 4 bytes per pixel, lies 2 * 4096 + 16 * 4
    // = 8256 bytes in. A root handed out whole keeps its own address.
    const AreaNode* root = topOf(node);
    node->address = root->address + static_cast<std::ptrdiff_t>(node->y - root->y) * node->stride +
                    static_cast<std::ptrdiff_t>(node->x - root->x) * node->heap->bytesPerPixel;
    return node;
  }
  for (BYTE i = 0; i < pdev.heapCount; ++i) {
    if (!fromDirectDraw(pdev.heaps[i])) continue;
    node = allocFromDirectDraw(pdev.heaps[i], width, height);
    if (node != nullptr) return node;
  }
  return nullptr;
}

// Takes a node back by the way it was made: to its DirectDraw heap, to its tree, or just as a
// block of memory. The bitmap must already have dropped its claim, because the check for remaining
// holders reads the bitmap list.
void FreeOffscreenArea(PDev& pdev, AreaNode* node) {
  if (node == nullptr) return;
  HeapRecord* record = node->heap;
  // A node from a tree has a parent or is the record's root. One from a DirectDraw heap has
  // neither, even after ForgetDirectDrawHeaps has cleared the record's heapWord.
  const bool ownTree = record != nullptr && (node->parent != nullptr || rootOf(*record) == node);
  if (record != nullptr && fromDirectDraw(*record)) {
    VidMemFree(videoMemoryOf(*record)->lpHeap, node->videoOffset);
    EngFreeMem(node);
  } else if (!ownTree) {
    // Its DirectDraw heap is gone; the memory went with it.
    EngFreeMem(node);
  } else if (record->held != 0) {
    // The node stays in the unlisted tree and is freed with it. Listing it here would offer memory
    // of a dropped heap to the next allocation.
    node->flags = 0;
    node->owner = nullptr;
  } else {
    FreeList list(pdev);
    freeArea(*list, node);
  }
  if (record == nullptr || record->held == 0 || holdsMemoryOf(pdev, *record)) return;
  // The last bitmap holding the dropped heap's memory has let go of it.
  if (AreaNode* root = rootOf(*record)) {
    // The tree's free nodes left the PDEV's list when the record became held, so an empty list is
    // enough for the walk.
    AreaList none;
    dropArea(none, root);
  }
  record->heapWord = 0;
  record->held = 0;
  if (!anyHeld(pdev)) releaseRecords(pdev);
}

// Copies the pixels into a new DIB and then gives the area back. If no DIB can be made, the bitmap
// is left as it was, still in video memory, which is what makes its record held when the heap is
// being dropped.
LONG MoveOffscreenToDib(PDev& pdev, DeviceSurface& bitmap) {
  if (bitmap.kind == kSurfaceDib) return 1;
  if (bitmap.kind != kSurfaceOffscreen || bitmap.node == nullptr) return 0;
  const SIZEL size{static_cast<LONG>(bitmap.width), static_cast<LONG>(bitmap.height)};
  // Rows are rounded up to 4 bytes: 101 pixels at 16 bits are 202 bytes, and (202 + 3) & ~3 = 204.
  const LONG stride = static_cast<LONG>((bitmap.width * (pdev.bitsPerPixel / 8u) + 3) & ~3u);
  HBITMAP dib = nullptr;
  SURFOBJ* locked = nullptr;
  if (!makeLockedBitmap(pdev, size, stride, nullptr, dib, locked)) {
    dropBitmap(dib, locked);
    return 0;
  }
  AreaNode* node = bitmap.node;
  Op2dRequest r = copyRequest(bitmap);
  r.sourceX = static_cast<LONG>(node->x);
  r.sourceY = static_cast<LONG>(node->y);
  r.sourceKind = node->kind;
  r.destinationKind = kKindDib;
  r.destinationBits = static_cast<BYTE*>(locked->pvScan0);
  r.destinationStride = locked->lDelta;
  Device2dPdev& device = pdev.device2d;
  // A missing routine and a nonzero result both mean that the 2D module did not copy, and the
  // engine does it through the area's view.
  if (device.ops.copyScreenToMemory == nullptr || device.ops.copyScreenToMemory(&device, &r) != 0) {
    copyInBracket(pdev, kKindDib, node->kind, locked, node->heap->views[1], RECTL{0, 0, r.width, r.height},
                  inArea(*node));
  }
  // These fields change before the area is freed: FreeOffscreenArea looks for bitmaps still in the
  // area, and would find this one and keep the held record.
  bitmap.kind = kSurfaceDib;
  bitmap.bits = static_cast<BYTE*>(locked->pvScan0);
  bitmap.stride = locked->lDelta;
  bitmap.dib = locked;
  bitmap.node = nullptr;
  bitmap.heap = nullptr;
  FreeOffscreenArea(pdev, node);
  return 1;
}

// Without a free area the bitmap simply remains in its DIB. The DIB is deleted only after the
// copy, as it holds the only pixels until then.
void MoveDibToOffscreen(PDev& pdev, DeviceSurface& bitmap) {
  if (bitmap.kind != kSurfaceDib || bitmap.dib == nullptr) return;
  AreaNode* node = AllocOffscreenArea(pdev, bitmap.width, bitmap.height);
  if (node == nullptr) return;
  SURFOBJ* dib = bitmap.dib;
  Op2dRequest r = copyRequest(bitmap);
  r.destinationX = static_cast<LONG>(node->x);
  r.destinationY = static_cast<LONG>(node->y);
  r.sourceKind = kKindDib;
  r.destinationKind = node->kind;
  r.sourceBits = static_cast<const BYTE*>(dib->pvScan0);
  r.sourceStride = dib->lDelta;
  Device2dPdev& device = pdev.device2d;
  if (device.ops.copyMemoryToScreen == nullptr || device.ops.copyMemoryToScreen(&device, &r) != 0) {
    const POINTL at = inArea(*node);
    // Here the area's view is the destination, so the node's position goes into the rectangle and
    // the source starts at the DIB's origin.
    copyInBracket(pdev, node->kind, kKindDib, node->heap->views[0], dib,
                  RECTL{at.x, at.y, at.x + r.width, at.y + r.height}, POINTL{0, 0});
  }
  DropDib(bitmap);
  PlaceInArea(bitmap, node);
}

// Links node and bitmap both ways but leaves the dib field alone, so a bitmap coming from a DIB
// goes through DropDib first.
void PlaceInArea(DeviceSurface& bitmap, AreaNode* node) {
  node->owner = &bitmap;
  bitmap.kind = kSurfaceOffscreen;
  bitmap.bits = node->address;
  bitmap.stride = node->stride;
  bitmap.node = node;
  bitmap.heap = node->heap;
}

void DropDib(DeviceSurface& bitmap) {
  if (bitmap.dib == nullptr) return;
  // The handle is read before the unlock, since the SURFOBJ may not be used afterwards. The
  // bitmap's kind and bits still describe the DIB, so the caller has to replace them or free the
  // record.
  const HSURF surface = bitmap.dib->hsurf;
  EngUnlockSurface(bitmap.dib);
  EngDeleteSurface(surface);
  bitmap.dib = nullptr;
}

// With heapWord 0 a record serves no more allocations, and nodes handed out earlier are later
// freed without a call into the vanished heap.
void ForgetDirectDrawHeaps(PDev& pdev) {
  for (BYTE i = 0; i < pdev.heapCount && pdev.heaps != nullptr; ++i) {
    if (fromDirectDraw(pdev.heaps[i])) pdev.heaps[i].heapWord = 0;
  }
  pdev.directDrawHeaps = nullptr;
  pdev.directDrawHeapCount = 0;
}

}  // namespace qlnt
