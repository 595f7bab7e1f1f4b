// The window system's DirectDraw heaps: first fit in a rectangle of the
// frame buffer, alignment counted from the frame buffer's rows, freeing.
#include <gtest/gtest.h>

#include <vector>

#include "qlp/directdraw_heaps.h"

namespace qltest {
namespace {

// Checks where the heaps place blocks, what they refuse and what freeing gives back. HeapFixture
// makes a heap of one VIDEOMEMORY entry and drops it at the end of the scope; the tests allocate
// through that entry and compare addresses. An address is start + x + y * kPitch, so 30 * kPitch
// means 30 rows down. Blocks stay allocated from one request to the next, so the order of requests
// decides the expected addresses.
constexpr LONG kPitch = 8192;

struct HeapFixture {
  VIDEOMEMORY memory{};
  explicit HeapFixture(FLATPTR start, DWORD width, DWORD height) {
    memory.dwFlags = VIDMEM_ISRECTANGULAR;
    memory.fpStart = start;
    memory.dwWidth = width;
    memory.dwHeight = height;
    EXPECT_TRUE(qlp::createDirectDrawHeaps(&memory, 1, kPitch));
  }
  ~HeapFixture() { qlp::destroyDirectDrawHeaps(&memory, 1); }
  // A copy would share lpHeap, and both destructors would then drop the same heap.
  HeapFixture(const HeapFixture&) = delete;
  HeapFixture& operator=(const HeapFixture&) = delete;
};

TEST(DirectDrawHeaps, FirstFitTopmostThenLeftmost) {
  struct Request {
    DWORD width, height, xAlign, yAlign;
    FLATPTR expected;  // 0: refused
  };
  struct Case {
    const char* name;
    FLATPTR start;
    DWORD width, height;
    std::vector<Request> requests;
  };
  // In the first case two blocks 400 wide leave 1024 - 800 = 224 columns, so the third goes below
  // the 30-row block, while the 200 wide fourth still fits in row 0. In the last, 4096 + 4 rounds
  // up to 4096 + 16, then 4096 + 26 to 4096 + 32; the 388 wide block must clear rows 0 to 9, so it
  // starts at row 16, the next multiple of 8.
  const Case cases[] = {
      {"side by side, then below the shorter",
       4096,
       1024,
       100,
       {{400, 50, 0, 0, 4096},
        {400, 30, 0, 0, 4096 + 400},
        {400, 30, 0, 0, 4096 + 400 + 30 * kPitch},
        {200, 10, 0, 0, 4096 + 800}}},
      {"too wide or too high",
       0x1000,
       256,
       16,
       {{257, 1, 0, 0, 0}, {16, 17, 0, 0, 0}, {256, 16, 0, 0, 0x1000}, {1, 1, 0, 0, 0}}},
      {"alignment from the frame buffer's row",
       4096 + 4,
       400,
       40,
       {{10, 10, 16, 0, 4096 + 16}, {10, 10, 16, 8, 4096 + 32}, {400 - 12, 3, 0, 8, 4096 + 4 + 16 * kPitch}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapFixture heap(c.start, c.width, c.height);
    for (const Request& r : c.requests) {
      SURFACEALIGNMENT alignment{r.xAlign, r.yAlign};
      LONG pitch = 0;
      EXPECT_EQ(HeapVidMemAllocAligned(&heap.memory, r.width, r.height, &alignment, &pitch), r.expected)
          << r.width << "x" << r.height;
      EXPECT_EQ(pitch, r.expected != 0 ? kPitch : 0);
    }
  }
}

TEST(DirectDrawHeaps, FreedMemoryIsHandedOutAgainAndStrangersAreRefused) {
  HeapFixture heap(4096, 1024, 64);
  const FLATPTR a = HeapVidMemAllocAligned(&heap.memory, 512, 64, nullptr, nullptr);
  const FLATPTR b = HeapVidMemAllocAligned(&heap.memory, 512, 64, nullptr, nullptr);
  ASSERT_EQ(b, a + 512);
  // The two 512 wide blocks fill all 1024 columns over the full height, so even 4x4 is refused
  // until one is freed.
  EXPECT_EQ(HeapVidMemAllocAligned(&heap.memory, 4, 4, nullptr, nullptr), 0u);
  VidMemFree(heap.memory.lpHeap, a + 4);  // not what it handed out
  EXPECT_EQ(HeapVidMemAllocAligned(&heap.memory, 4, 4, nullptr, nullptr), 0u);
  VidMemFree(heap.memory.lpHeap, a);
  EXPECT_EQ(HeapVidMemAllocAligned(&heap.memory, 256, 64, nullptr, nullptr), a);

  // An entry no heap was made of, and a heap that was dropped.
  VIDEOMEMORY stranger = heap.memory;
  stranger.lpHeap = nullptr;
  EXPECT_EQ(HeapVidMemAllocAligned(&stranger, 4, 4, nullptr, nullptr), 0u);
  VIDEOMEMORY dropped{};
  dropped.dwFlags = VIDMEM_ISRECTANGULAR;
  dropped.dwWidth = 64;
  dropped.dwHeight = 64;
  ASSERT_TRUE(qlp::createDirectDrawHeaps(&dropped, 1, kPitch));
  // The copy keeps the lpHeap of the dropped heap, so the calls below go through a stale handle:
  // allocation must answer 0 and the free must simply return.
  VIDEOMEMORY copy = dropped;
  qlp::destroyDirectDrawHeaps(&dropped, 1);
  EXPECT_EQ(HeapVidMemAllocAligned(&copy, 4, 4, nullptr, nullptr), 0u);
  VidMemFree(copy.lpHeap, 0);

  // Lists the window system refuses to make heaps of.
  VIDEOMEMORY linear{};
  linear.dwFlags = VIDMEM_ISLINEAR;
  EXPECT_FALSE(qlp::createDirectDrawHeaps(&linear, 1, kPitch));
  VIDEOMEMORY wide = copy;
  // One byte more than a row of the frame buffer holds.
  wide.dwWidth = kPitch + 1;
  wide.dwHeight = 4;
  EXPECT_FALSE(qlp::createDirectDrawHeaps(&wide, 1, kPitch));
}

}  // namespace
}  // namespace qltest
