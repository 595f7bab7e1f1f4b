// The window system's DirectDraw heaps: rectangles of the frame buffer that
// hand out smaller rectangles, first fit.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "qlp/directdraw_heaps.h"

// Each heap records one rectangle of the frame buffer and the blocks handed out of it; free space
// is whatever no block covers. Creation makes one heap per VIDEOMEMORY entry and stores its
// pointer there, allocation adds a block and returns its frame buffer offset, and freeing finds
// the block again by that offset. One mutex guards the heaps and the set of live ones, and a heap
// pointer is looked up in that set before it is dereferenced.
struct VMEMHEAP {
  FLATPTR start;
  DWORD width;   // bytes per row
  DWORD height;  // rows
  LONG pitch;
  struct Block {
    DWORD x;  // bytes from the heap's left edge
    DWORD y;
    DWORD width;
    DWORD height;
  };
  std::vector<Block> blocks;

  // With start 4096, pitch 4096 and a block at x 64, y 2, this gives 4096 + 8192 + 64 = 12352.
  // VidMemFree recomputes the same value to recognise a block.
  FLATPTR offsetOf(const Block& b) const { return start + FLATPTR{b.y} * static_cast<FLATPTR>(pitch) + b.x; }
};

namespace qlp {
namespace {

struct Heaps {
  std::mutex mutex;
  std::set<VMEMHEAP*> live;
};

Heaps& heaps() {
  // Allocated once and never deleted, so the mutex and the set stay usable during static
  // destruction.
  static Heaps& h = *new Heaps;
  return h;
}

// The smallest value at least `from` whose distance from -`base` is a
// multiple of `alignment` (0 and 1: `from` itself).
std::uint64_t alignUp(std::uint64_t from, std::uint64_t base, std::uint64_t alignment) {
  if (alignment <= 1) return from;
  // With base 10, from 5 and alignment 8 the remainder is 7, so the result is 6, because 10 + 6 is
  // a multiple of 8.
  const std::uint64_t misalign = (base + from) % alignment;
  return misalign == 0 ? from : from + alignment - misalign;
}

bool overlaps(const VMEMHEAP::Block& a, std::uint64_t x, std::uint64_t y, std::uint64_t width, std::uint64_t height) {
  // The sums are 64-bit so they cannot wrap, and the comparisons are strict so blocks that merely
  // touch do not overlap.
  return x < std::uint64_t{a.x} + a.width && a.x < x + width && y < std::uint64_t{a.y} + a.height &&
         a.y < y + height;
}

}  // namespace

bool createDirectDrawHeaps(VIDEOMEMORY* list, DWORD count, LONG pitch) {
  if (list == nullptr && count != 0) return false;
  // The whole list is checked before the first heap is made, so a refused list is left unchanged.
  for (DWORD i = 0; i < count; ++i) {
    const VIDEOMEMORY& vm = list[i];
    if ((vm.dwFlags & VIDMEM_ISRECTANGULAR) == 0 || vm.dwWidth == 0 || vm.dwHeight == 0 || pitch <= 0 ||
        vm.dwWidth > static_cast<DWORD>(pitch)) {
      return false;
    }
  }
  Heaps& h = heaps();
  std::lock_guard lock(h.mutex);
  for (DWORD i = 0; i < count; ++i) {
    VIDEOMEMORY& vm = list[i];
    auto* heap = new VMEMHEAP{vm.fpStart, vm.dwWidth, vm.dwHeight, pitch, {}};
    h.live.insert(heap);
    vm.lpHeap = heap;
  }
  return true;
}

void destroyDirectDrawHeaps(VIDEOMEMORY* list, DWORD count) {
  if (list == nullptr) return;
  Heaps& h = heaps();
  std::lock_guard lock(h.mutex);
  for (DWORD i = 0; i < count; ++i) {
    VMEMHEAP* heap = list[i].lpHeap;
    // Erasing a null or already destroyed heap removes nothing, so no heap is deleted twice.
    if (h.live.erase(heap) != 0) delete heap;
    list[i].lpHeap = nullptr;
  }
}

}  // namespace qlp

extern "C" {

FLATPTR HeapVidMemAllocAligned(VIDEOMEMORY* lpVidMem, DWORD dwWidth, DWORD dwHeight, SURFACEALIGNMENT* lpAlignment,
                               LONG* lpNewPitch) {
  if (lpVidMem == nullptr || dwWidth == 0 || dwHeight == 0) return 0;
  qlp::Heaps& h = qlp::heaps();
  std::lock_guard lock(h.mutex);
  VMEMHEAP* heap = lpVidMem->lpHeap;
  if (h.live.count(heap) == 0) return 0;
  const std::uint64_t pitch = static_cast<std::uint64_t>(heap->pitch);
  const std::uint64_t xAlign = lpAlignment != nullptr ? lpAlignment->dwXAlignment : 0;
  const std::uint64_t yAlign = lpAlignment != nullptr ? lpAlignment->dwYAlignment : 0;
  // Alignment counts from the frame buffer's rows, not from the heap's edge.
  const std::uint64_t column = heap->start % pitch;
  const std::uint64_t row = heap->start / pitch;
  // Candidate positions are the heap's own edge and the aligned end of each block, in each
  // direction.
  std::vector<std::uint64_t> xs{qlp::alignUp(0, column, xAlign)};
  std::vector<std::uint64_t> ys{qlp::alignUp(0, row, yAlign)};
  for (const VMEMHEAP::Block& b : heap->blocks) {
    xs.push_back(qlp::alignUp(std::uint64_t{b.x} + b.width, column, xAlign));
    ys.push_back(qlp::alignUp(std::uint64_t{b.y} + b.height, row, yAlign));
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (std::uint64_t y : ys) {
    // The candidates are sorted, so once one reaches past the heap the later ones do too.
    if (y + dwHeight > heap->height) break;
    for (std::uint64_t x : xs) {
      if (x + dwWidth > heap->width) break;
      const bool free = std::none_of(heap->blocks.begin(), heap->blocks.end(), [&](const VMEMHEAP::Block& b) {
        return qlp::overlaps(b, x, y, dwWidth, dwHeight);
      });
      if (!free) continue;
      const VMEMHEAP::Block block{static_cast<DWORD>(x), static_cast<DWORD>(y), dwWidth, dwHeight};
      heap->blocks.push_back(block);
      if (lpNewPitch != nullptr) *lpNewPitch = heap->pitch;
      return heap->offsetOf(block);
    }
  }
  return 0;
}

void VidMemFree(VMEMHEAP* pvmh, FLATPTR ptr) {
  qlp::Heaps& h = qlp::heaps();
  std::lock_guard lock(h.mutex);
  if (h.live.count(pvmh) == 0) return;
  auto it = std::find_if(pvmh->blocks.begin(), pvmh->blocks.end(),
                         [&](const VMEMHEAP::Block& b) { return pvmh->offsetOf(b) == ptr; });
  if (it != pvmh->blocks.end()) pvmh->blocks.erase(it);
}

}  // extern "C"
