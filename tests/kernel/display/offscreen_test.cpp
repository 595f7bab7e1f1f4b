// GDI's device bitmaps in offscreen memory: the heap's life (a switch away
// and back, OpenGL claims, DirectDraw heaps), the refusals of
// DrvCreateDeviceBitmap, and punting a bitmap to a DIB and back with its
// bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddk/directdraw.h"
#include "display_fixture.h"
#include "offscreen_heap.h"
#include "qlp/directdraw_heaps.h"
#include "qlp/kernel.h"

namespace qltest {
namespace {

constexpr Mode k32{1024, 768, 32, 75};
constexpr Mode k8{1024, 768, 8, 75};

// A device bitmap as GDI holds it: its surface and the driver's record.
struct Bitmap {
  HBITMAP handle = nullptr;
  DeviceSurface* record = nullptr;
};

class OffscreenTest : public DisplayDriverTest {
 protected:
  // A PDEV on the screen with its heap: the heap comes after a switch away
  // and back.
  DHPDEV openWithHeap(const Mode& mode) {
    DHPDEV pdev = open(mode);
    EXPECT_FALSE(qlnt::heapExists(pdevOf(pdev)));
    EXPECT_TRUE(assertMode(pdev, FALSE));
    EXPECT_TRUE(assertMode(pdev, TRUE));
    EXPECT_TRUE(qlnt::heapExists(pdevOf(pdev)));
    return pdev;
  }
  BOOL assertMode(DHPDEV pdev, BOOL enable) { return entry<PFN_DrvAssertMode>(INDEX_DrvAssertMode)(pdev, enable); }

  Bitmap create(DHPDEV pdev, LONG cx, LONG cy, ULONG format = 0) {
    Bitmap b;
    b.handle = entry<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap)(
        pdev, SIZEL{cx, cy}, format != 0 ? format : pdevOf(pdev).bitmapFormat);
    if (b.handle == nullptr) return b;
    SURFOBJ* surface = EngLockSurface(reinterpret_cast<HSURF>(b.handle));
    EXPECT_NE(surface, nullptr);
    if (surface == nullptr) return b;
    EXPECT_EQ(surface->iType, STYPE_DEVBITMAP);
    EXPECT_EQ(surface->dhpdev, pdev);
    b.record = reinterpret_cast<DeviceSurface*>(surface->dhsurf);
    EngUnlockSurface(surface);
    return b;
  }
  // As GDI deletes one: the driver's record, then the surface.
  void remove(Bitmap& b) {
    entry<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap)(reinterpret_cast<DHSURF>(b.record));
    EngDeleteSurface(reinterpret_cast<HSURF>(b.handle));
    b = Bitmap{};
  }
  static void claim(DHPDEV pdev, LONG delta) { infoOf(pdev).pfnClaimOffscreen(&pdevOf(pdev), delta); }

  // The bitmap's pixels, wherever they are.
  static std::vector<BYTE> bytesOf(const DeviceSurface& b) {
    const std::size_t row = b.width * (b.pdev->bitsPerPixel / 8u);
    std::vector<BYTE> out(row * b.height);
    for (ULONG y = 0; y < b.height; ++y) std::memcpy(&out[y * row], b.bits + std::ptrdiff_t{b.stride} * y, row);
    return out;
  }
  static std::vector<BYTE> pattern(const DeviceSurface& b, unsigned seed) {
    std::vector<BYTE> out(b.width * (b.pdev->bitsPerPixel / 8u) * b.height);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<BYTE>(i * 7 + seed * 13 + i / 251);
    return out;
  }
  static void fill(DeviceSurface& b, const std::vector<BYTE>& bytes) {
    const std::size_t row = b.width * (b.pdev->bitsPerPixel / 8u);
    for (ULONG y = 0; y < b.height; ++y) std::memcpy(b.bits + std::ptrdiff_t{b.stride} * y, &bytes[y * row], row);
  }
  // Where the bitmap's pixel (0, 0) is in the frame buffer.
  static const BYTE* videoAddress(const DeviceSurface& b) {
    const BoardInfo& info = b.pdev->board->info;
    const BYTE* base = info.frameBufferAddress + ((b.node->kind & 0x80) != 0 ? info.secondBufferOffset : 0);
    return base + std::ptrdiff_t{info.currentMode.stride} * b.node->y + b.node->x * (b.pdev->bitsPerPixel / 8u);
  }
};

TEST_F(OffscreenTest, CreateDeviceBitmapRefusesWhatVideoMemoryShouldNotHold) {
  DHPDEV pdev = open(k32);
  EXPECT_EQ(create(pdev, 64, 64).handle, nullptr);  // no heap before the first switch back
  ASSERT_TRUE(assertMode(pdev, FALSE));
  ASSERT_TRUE(assertMode(pdev, TRUE));
  const std::size_t allocations = qlp::kernelAllocations(kDriverTag);
  struct Case {
    LONG cx, cy;
    ULONG format;  // 0: the PDEV's
    bool made;
  };
  const Case cases[] = {
      {32, 32, 0, false},  {40, 10, 0, false},         {10, 40, 0, false}, {33, 16, 0, true},
      {16, 33, 0, true},   {64, 764, 0, true},         {64, 765, 0, false},  // the screen's height - 4
      {64, 64, BMF_8BPP, false}, {-64, 64, 0, false}, {256, 1024, 0, false},  // larger than any area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
    Bitmap b = create(pdev, c.cx, c.cy, c.format);
    ASSERT_EQ(b.handle != nullptr, c.made);
    if (!c.made) continue;
    const DeviceSurface& r = *b.record;
    EXPECT_EQ(r.kind, kSurfaceOffscreen);
    EXPECT_EQ(r.width, static_cast<ULONG>(c.cx));
    EXPECT_EQ(r.height, static_cast<ULONG>(c.cy));
    EXPECT_EQ(r.node->owner, &r);
    EXPECT_EQ(r.bits, videoAddress(r));
    EXPECT_EQ(pdevOf(pdev).newestBitmap, &r);
    remove(b);
    EXPECT_EQ(pdevOf(pdev).newestBitmap, nullptr);
    EXPECT_EQ(qlp::kernelAllocations(kDriverTag), allocations);
  }
}

// Pieces of a split area are addressed where the allocator put them, and
// freeing them all gives the area back whole.
TEST_F(OffscreenTest, BitmapsSharingAnAreaKeepTheirOwnPixels) {
  for (const Mode& mode : {k32, k8}) {
    SCOPED_TRACE(mode.bits);
    restartDriver();
    DHPDEV pdev = openWithHeap(mode);
    const std::size_t allocations = qlp::kernelAllocations(kDriverTag);
    std::vector<Bitmap> bitmaps;
    for (LONG side : {100, 48, 200, 64}) bitmaps.push_back(create(pdev, side, side + 3));
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
      ASSERT_NE(bitmaps[i].record, nullptr) << i;
      EXPECT_EQ(bitmaps[i].record->bits, videoAddress(*bitmaps[i].record)) << i;
      fill(*bitmaps[i].record, pattern(*bitmaps[i].record, static_cast<unsigned>(i)));
    }
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
      EXPECT_EQ(bytesOf(*bitmaps[i].record), pattern(*bitmaps[i].record, static_cast<unsigned>(i))) << i;
    }
    for (Bitmap& b : bitmaps) remove(b);
    EXPECT_EQ(qlp::kernelAllocations(kDriverTag), allocations);
  }
}

// The first OpenGL claim punts every bitmap, the last release brings them
// back with the same bytes; an unbalanced release leaves the count at 0.
TEST_F(OffscreenTest, OpenGlClaimsPuntAndReleasesBringBack) {
  for (const Mode& mode : {k32, k8}) {
    SCOPED_TRACE(mode.bits);
    restartDriver();
    DHPDEV pdev = openWithHeap(mode);
    BoardRecord& record = recordOf(pdev);
    Bitmap first = create(pdev, 120, 90);
    Bitmap second = create(pdev, 48, 300);
    ASSERT_NE(second.record, nullptr);
    const std::vector<BYTE> a = pattern(*first.record, 1), b = pattern(*second.record, 2);
    fill(*first.record, a);
    fill(*second.record, b);
    const BYTE* videoOfFirst = first.record->bits;

    claim(pdev, +1);
    EXPECT_EQ(record.glClaimCount, 1);
    for (const Bitmap* m : {&first, &second}) {
      EXPECT_EQ(m->record->kind, kSurfaceDib);
      EXPECT_EQ(m->record->node, nullptr);
      ASSERT_NE(m->record->dib, nullptr);
      EXPECT_EQ(m->record->bits, m->record->dib->pvScan0);
    }
    EXPECT_EQ(bytesOf(*first.record), a);
    EXPECT_EQ(bytesOf(*second.record), b);
    EXPECT_EQ(pdevOf(pdev).heaps, nullptr);
    EXPECT_EQ(pdevOf(pdev).freeAreas, nullptr);
    EXPECT_EQ(create(pdev, 64, 64).handle, nullptr);
    // OpenGL uses the memory meanwhile.
    std::memset(const_cast<BYTE*>(videoOfFirst), 0x5A, 16);

    claim(pdev, +1);
    claim(pdev, -1);
    EXPECT_EQ(first.record->kind, kSurfaceDib);
    claim(pdev, -1);
    EXPECT_EQ(record.glClaimCount, 0);
    for (const Bitmap* m : {&first, &second}) {
      EXPECT_EQ(m->record->kind, kSurfaceOffscreen);
      EXPECT_EQ(m->record->dib, nullptr);
      EXPECT_EQ(m->record->bits, videoAddress(*m->record));
    }
    EXPECT_EQ(bytesOf(*first.record), a);
    EXPECT_EQ(bytesOf(*second.record), b);

    claim(pdev, -1);
    EXPECT_EQ(record.glClaimCount, 0);
    EXPECT_TRUE(qlnt::heapExists(pdevOf(pdev)));
    claim(pdev, +1);
    EXPECT_EQ(record.glClaimCount, 1);
    EXPECT_EQ(first.record->kind, kSurfaceDib);
    claim(pdev, -1);
    remove(first);
    remove(second);
  }
}

// A copy between two bitmaps of one area with a translation: the source
// moves to a DIB of its own first, the renderer draws into the target
// through the heap record's view and nowhere past it, the view is the whole
// area again afterwards, and an OpenGL claim then punts the target with the
// bytes drawn.
TEST_F(OffscreenTest, TranslatedCopiesMoveTheSourceAndDrawThroughTheHeapView) {
  DHPDEV pdev = openWithHeap(k32);
  PDev& p = pdevOf(pdev);
  Bitmap source = create(pdev, 120, 40), target = create(pdev, 40, 40), neighbour = create(pdev, 40, 40);
  ASSERT_NE(neighbour.record, nullptr);
  ASSERT_EQ(source.record->heap, target.record->heap);
  ASSERT_EQ(target.record->heap, neighbour.record->heap);
  const HeapRecord& heap = *target.record->heap;
  const std::vector<BYTE> from = pattern(*source.record, 1), beside = pattern(*neighbour.record, 3);
  fill(*source.record, from);
  fill(*target.record, pattern(*target.record, 2));
  fill(*neighbour.record, beside);
  // The area as it should be after the copy: only the target's pixels
  // change, to the source's first 40 columns.
  const auto areaBytes = [&heap] {
    return std::vector<BYTE>(heap.address, heap.address + std::size_t{heap.area->pitch} * heap.area->height);
  };
  std::vector<BYTE> expectedArea = areaBytes();
  const std::size_t row = 40 * 4;
  for (ULONG y = 0; y < 40; ++y) {
    std::memcpy(&expectedArea[static_cast<std::size_t>(target.record->bits - heap.address) + y * heap.area->pitch],
                &from[y * 120 * 4], row);
  }

  // An empty table: not trivial, yet every value passes unchanged.
  ULONG none = 0;
  XLATEOBJ xlate{0, XO_TABLE, 0, 0, 0, &none};
  SURFOBJ* to = EngLockSurface(reinterpret_cast<HSURF>(target.handle));
  SURFOBJ* of = EngLockSurface(reinterpret_cast<HSURF>(source.handle));
  // Wider than the target: the view holds the renderer to the target's own
  // pixels.
  RECTL all{0, 0, 120, 40};
  POINTL origin{0, 0};
  EXPECT_TRUE(entry<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(to, of, nullptr, &xlate, &all, &origin));
  EngUnlockSurface(of);
  EngUnlockSurface(to);

  EXPECT_EQ(source.record->kind, kSurfaceDib);
  EXPECT_EQ(bytesOf(*source.record), from);
  EXPECT_EQ(target.record->kind, kSurfaceOffscreen);
  const std::vector<BYTE> drawn = bytesOf(*target.record);
  EXPECT_TRUE(areaBytes() == expectedArea);
  EXPECT_EQ(bytesOf(*neighbour.record), beside);
  for (const SURFOBJ* view : heap.views) {
    EXPECT_EQ(view->pvScan0, heap.address);
    EXPECT_EQ(view->sizlBitmap.cx, static_cast<LONG>(heap.area->width));
    EXPECT_EQ(view->sizlBitmap.cy, static_cast<LONG>(heap.area->height));
  }

  claim(pdev, +1);
  EXPECT_EQ(target.record->kind, kSurfaceDib);
  EXPECT_EQ(bytesOf(*target.record), drawn);
  EXPECT_EQ(bytesOf(*neighbour.record), beside);
  claim(pdev, -1);
  EXPECT_EQ(target.record->kind, kSurfaceOffscreen);
  EXPECT_EQ(bytesOf(*target.record), drawn);
  for (Bitmap* b : {&source, &target, &neighbour}) remove(*b);
  EXPECT_TRUE(qlnt::heapExists(p));
}

// The last release builds the heap the claims kept away, and only that: a
// heap that did not exist when the first claim came, and was not asked for
// meanwhile, stays away.
TEST_F(OffscreenTest, TheLastReleaseBuildsOnlyTheHeapTheClaimsKeptAway) {
  struct Case {
    const char* name;
    bool heapBefore;
    bool switchDuringClaim;  // away and back while OpenGL holds the memory
    bool heapAfter;
  };
  const Case cases[] = {
      {"a heap dropped", true, false, true},
      {"no heap", false, false, false},
      {"a heap asked for meanwhile", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartDriver();
    DHPDEV pdev = c.heapBefore ? openWithHeap(k32) : open(k32);
    const std::size_t allocations = qlp::kernelAllocations(kDriverTag);
    claim(pdev, +1);
    EXPECT_FALSE(qlnt::heapExists(pdevOf(pdev)));
    if (c.switchDuringClaim) {
      ASSERT_TRUE(assertMode(pdev, FALSE));
      ASSERT_TRUE(assertMode(pdev, TRUE));
      EXPECT_FALSE(qlnt::heapExists(pdevOf(pdev)));
    }
    claim(pdev, -1);
    EXPECT_EQ(qlnt::heapExists(pdevOf(pdev)), c.heapAfter);
    if (!c.heapBefore && !c.heapAfter) {
      EXPECT_EQ(qlp::kernelAllocations(kDriverTag), allocations);
    }
  }
}

TEST_F(OffscreenTest, AssertModeMovesBitmapsOutAndBackOrRefusesTheSwitch) {
  // The moves go through the 2D module's copies, or through the renderer
  // when the module has none.
  for (bool renderer : {false, true}) {
    SCOPED_TRACE(renderer ? "renderer" : "module");
    restartDriver();
    DHPDEV pdev = openWithHeap(k32);
    DeviceOps2D& ops = deviceOf(pdev).ops;
    const DeviceOps2D kept = ops;
    if (renderer) {
      ops.copyScreenToMemory = nullptr;
      ops.copyMemoryToScreen = nullptr;
    }
    Bitmap first = create(pdev, 48, 40);  // not at its area's corner
    Bitmap b = create(pdev, 100, 100);
    ASSERT_NE(b.record, nullptr);
    const std::vector<BYTE> bytes = pattern(*b.record, 3);
    fill(*b.record, bytes);
    remove(first);
    hw().clearLog();
    ASSERT_TRUE(assertMode(pdev, FALSE));
    EXPECT_EQ(b.record->kind, kSurfaceDib);
    EXPECT_EQ(bytesOf(*b.record), bytes);
    EXPECT_EQ(infoOf(pdev).activePdev, nullptr);
    // The module reads through the screen window after its set-up writes.
    EXPECT_EQ(valuesWritten(0xA00818).empty(), renderer);
    ASSERT_TRUE(assertMode(pdev, TRUE));
    EXPECT_EQ(b.record->kind, kSurfaceOffscreen);
    EXPECT_EQ(b.record->bits, videoAddress(*b.record));
    EXPECT_EQ(bytesOf(*b.record), bytes);

    // No DIB can be made (the device is unknown to the engine): the switch
    // is refused and the bitmap stays where it is.
    const HDEV hdev = pdevOf(pdev).hdev;
    qlp::bindDevice(hdev, nullptr);
    EXPECT_FALSE(assertMode(pdev, FALSE));
    qlp::bindDevice(hdev, pdev);
    EXPECT_EQ(b.record->kind, kSurfaceOffscreen);
    EXPECT_EQ(infoOf(pdev).activePdev, &pdevOf(pdev));
    EXPECT_TRUE(qlnt::heapExists(pdevOf(pdev)));
    remove(b);
    ops = kept;
  }
}

// A bitmap that cannot move to a DIB when the heap is dropped keeps its
// area: nothing of the heap is handed out while it holds it, and it moves at
// the next heap change (or gives the area up when deleted).
TEST_F(OffscreenTest, ABitmapThatCannotMoveKeepsItsAreaReserved) {
  for (bool deleteWhileHeld : {false, true}) {
    SCOPED_TRACE(deleteWhileHeld);
    restartDriver();
    DHPDEV pdev = openWithHeap(k32);
    PDev& p = pdevOf(pdev);
    const std::size_t allocations = qlp::kernelAllocations(kDriverTag);
    Bitmap b = create(pdev, 100, 60);
    ASSERT_NE(b.record, nullptr);
    const std::vector<BYTE> bytes = pattern(*b.record, 4);
    fill(*b.record, bytes);
    const AreaNode* node = b.record->node;

    qlp::bindDevice(p.hdev, nullptr);
    claim(pdev, +1);
    qlp::bindDevice(p.hdev, pdev);
    EXPECT_EQ(b.record->kind, kSurfaceOffscreen);
    EXPECT_EQ(b.record->node, node);
    EXPECT_FALSE(qlnt::heapExists(p));
    EXPECT_EQ(p.freeAreas, nullptr);
    EXPECT_EQ(create(pdev, 64, 64).handle, nullptr);
    ASSERT_NE(b.record->heap, nullptr);
    EXPECT_EQ(b.record->heap->held, 1);

    if (deleteWhileHeld) {
      remove(b);
      EXPECT_EQ(p.heaps, nullptr);
      claim(pdev, -1);
      EXPECT_TRUE(qlnt::heapExists(p));
    } else {
      claim(pdev, -1);
      EXPECT_TRUE(qlnt::heapExists(p));
      EXPECT_EQ(b.record->kind, kSurfaceOffscreen);
      EXPECT_EQ(bytesOf(*b.record), bytes);
      remove(b);
    }
    EXPECT_EQ(qlp::kernelAllocations(kDriverTag), allocations);
  }
}

// The list the fake DirectDraw image reports: right of the screen and below
// it, in both buffers, each a rectangle of the frame buffer.
std::vector<VIDEOMEMORY> directDrawHeapsFor(const BoardInfo& info) {
  const ModeRecord& mode = info.currentMode;
  const DWORD bytes = mode.bitsPerPixel / 8u;
  std::vector<VIDEOMEMORY> heaps;
  for (DWORD buffer = 0; buffer < 2; ++buffer) {
    const FLATPTR base = buffer * FLATPTR{info.secondBufferOffset};
    VIDEOMEMORY right{};
    right.dwFlags = VIDMEM_ISRECTANGULAR;
    right.fpStart = base + bytes * mode.width;
    right.dwWidth = (1280 - mode.width) * bytes;
    right.dwHeight = 1024;
    heaps.push_back(right);
    VIDEOMEMORY below{};
    below.dwFlags = VIDMEM_ISRECTANGULAR;
    below.fpStart = base + FLATPTR{mode.stride} * mode.height;
    below.dwWidth = mode.width * bytes;
    below.dwHeight = 1024 - mode.height;
    heaps.push_back(below);
  }
  return heaps;
}

class DirectDrawHeapTest : public OffscreenTest {
 protected:
  void SetUp() override {
    registerFakeDirectDrawImage("fakedrw");
    HelperTable table;
    table.directDrawName = "fakedrw";
    startDriver(1, table);
  }
  void TearDown() override {
    qlp::destroyDirectDrawHeaps(heaps_.data(), static_cast<DWORD>(heaps_.size()));
    OffscreenTest::TearDown();
  }

  // DirectDraw enabled as the window system does it.
  void enableDirectDraw(DHPDEV pdev) {
    FakeDirectDrawImage& fake = fakeDirectDrawImage();
    fake.heaps = directDrawHeapsFor(infoOf(pdev));
    fake.pitch = infoOf(pdev).currentMode.stride;
    DD_HALINFO hal{};
    DWORD count = 0, codes = 0;
    ASSERT_TRUE(entry<PFN_DrvGetDirectDrawInfo>(INDEX_DrvGetDirectDrawInfo)(pdev, &hal, &count, nullptr, &codes,
                                                                           nullptr));
    heaps_.resize(count);
    ASSERT_TRUE(entry<PFN_DrvGetDirectDrawInfo>(INDEX_DrvGetDirectDrawInfo)(pdev, &hal, &count, heaps_.data(),
                                                                           &codes, nullptr));
    ASSERT_TRUE(qlp::createDirectDrawHeaps(heaps_.data(), count, hal.vmiData.lDisplayPitch));
    DD_CALLBACKS callbacks{};
    DD_SURFACECALLBACKS surfaceCallbacks{};
    DD_PALETTECALLBACKS paletteCallbacks{};
    ASSERT_TRUE(entry<PFN_DrvEnableDirectDraw>(INDEX_DrvEnableDirectDraw)(pdev, &callbacks, &surfaceCallbacks,
                                                                         &paletteCallbacks));
  }
  void disableDirectDraw(DHPDEV pdev) {
    entry<PFN_DrvDisableDirectDraw>(INDEX_DrvDisableDirectDraw)(pdev);
    qlp::destroyDirectDrawHeaps(heaps_.data(), static_cast<DWORD>(heaps_.size()));
    heaps_.clear();
  }

  std::vector<VIDEOMEMORY> heaps_;
};

// Areas where a DirectDraw heap starts take their memory from it; the heap
// comes at the enable and goes with the board's last instance.
TEST_F(DirectDrawHeapTest, AreasMatchingADirectDrawHeapAllocateFromIt) {
  DHPDEV pdev = open(k32);
  PDev& p = pdevOf(pdev);
  BoardRecord& record = recordOf(pdev);
  enableDirectDraw(pdev);
  EXPECT_EQ(record.directDrawCount, 1);
  EXPECT_EQ(record.directDrawFlags & kDirectDrawEnabled, kDirectDrawEnabled);
  EXPECT_EQ(p.directDrawHeaps, heaps_.data());
  EXPECT_EQ(p.directDrawHeapCount, heaps_.size());
  ASSERT_TRUE(qlnt::heapExists(p));
  EXPECT_TRUE(qlnt::heapUsesDirectDraw(p));
  EXPECT_EQ(p.freeAreas, nullptr);  // every area has a DirectDraw heap

  const ULONG width = infoOf(pdev).currentMode.width;
  Bitmap first = create(pdev, 100, 100);
  Bitmap second = create(pdev, 100, 100);
  ASSERT_NE(second.record, nullptr);
  // First fit: the right-hand heap's top left, then beside it.
  EXPECT_EQ(first.record->node->x, width);
  EXPECT_EQ(first.record->node->y, 0u);
  EXPECT_EQ(first.record->node->videoOffset, heaps_[0].fpStart);
  EXPECT_EQ(second.record->node->x, width + 100);
  EXPECT_EQ(second.record->node->y, 0u);
  for (const Bitmap* b : {&first, &second}) EXPECT_EQ(b->record->bits, videoAddress(*b->record));
  remove(first);
  Bitmap third = create(pdev, 100, 100);
  ASSERT_NE(third.record, nullptr);
  EXPECT_EQ(third.record->node->x, width);  // the freed place again

  const std::vector<BYTE> bytes = pattern(*second.record, 5);
  fill(*second.record, bytes);
  disableDirectDraw(pdev);
  EXPECT_EQ(record.directDrawCount, 0);
  EXPECT_EQ(record.directDrawFlags & kDirectDrawEnabled, 0u);
  EXPECT_EQ(p.directDrawHeaps, nullptr);
  EXPECT_EQ(p.heaps, nullptr);
  EXPECT_EQ(second.record->kind, kSurfaceDib);
  EXPECT_EQ(bytesOf(*second.record), bytes);
  // A disable more than there were enables counts nothing.
  entry<PFN_DrvDisableDirectDraw>(INDEX_DrvDisableDirectDraw)(pdev);
  EXPECT_EQ(record.directDrawCount, 0);
  remove(second);
  remove(third);
}

// A bitmap whose rows are wider than any heap is refused, also where its
// width in bytes passes 32 bits (a program's CreateCompatibleBitmap size).
TEST_F(DirectDrawHeapTest, BitmapsWiderThanTheHeapsAreRefused) {
  DHPDEV pdev = open(k32);
  enableDirectDraw(pdev);
  const std::size_t allocations = qlp::kernelAllocations(kDriverTag);
  for (const LONG cx : {LONG{0x40000001}, LONG{0x40000010}, LONG{0x7FFFFFFF}, LONG{4096}}) {
    SCOPED_TRACE(cx);
    Bitmap b = create(pdev, cx, 64);
    EXPECT_EQ(b.handle, nullptr);
    if (b.handle != nullptr) remove(b);
  }
  EXPECT_EQ(qlp::kernelAllocations(kDriverTag), allocations);
  disableDirectDraw(pdev);
}

// A heap already built on the driver's own allocator over memory that
// DirectDraw now hands out is built again over the DirectDraw heaps; its
// bitmaps keep their bytes.
TEST_F(DirectDrawHeapTest, EnablingDirectDrawRebuildsAnOwnHeapOverItsMemory) {
  DHPDEV pdev = openWithHeap(k32);
  PDev& p = pdevOf(pdev);
  EXPECT_FALSE(qlnt::heapUsesDirectDraw(p));
  Bitmap b = create(pdev, 80, 80);
  ASSERT_NE(b.record, nullptr);
  const std::vector<BYTE> bytes = pattern(*b.record, 6);
  fill(*b.record, bytes);
  enableDirectDraw(pdev);
  EXPECT_TRUE(qlnt::heapUsesDirectDraw(p));
  EXPECT_EQ(b.record->kind, kSurfaceOffscreen);
  ASSERT_NE(b.record->heap, nullptr);
  EXPECT_NE(b.record->heap->heapWord & 1, 0u);
  EXPECT_EQ(bytesOf(*b.record), bytes);
  remove(b);
  disableDirectDraw(pdev);
}

}  // namespace
}  // namespace qltest
