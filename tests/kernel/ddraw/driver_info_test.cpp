// What the image tells DirectDraw in each mode: heaps, caps, pixel format;
// and what an enable leaves behind.
#include "ddraw_fixture.h"

namespace qltest {
namespace {

// A heap reduced to what the tests compare. The defaulted equality lets whole lists be checked at
// once, order included.
struct HeapRect {
  FLATPTR start;
  DWORD widthBytes;
  DWORD rows;
  bool operator==(const HeapRect&) const = default;
};

// A display mode and what the image must report for it. An empty heap list means no off-screen
// memory is offered.
struct InfoCase {
  DWORD width;
  DWORD height;
  DWORD bits;
  std::vector<HeapRect> heaps;
  DWORD caps;
  DWORD keyCaps;
  DWORD effectCaps;
  std::uint32_t blitWord;
  DWORD flags;  // of the display's pixel format
  DWORD masks[3];
};

// Heaps come in pairs per buffer, right of the display and below it, and the second buffer repeats
// them at 0x1000000. Together with the display they fill 1280 x 1024: at 1024 x 768 the right one
// is 256 pixels wide and the lower one 256 rows high. At 1280 x 1024 nothing is left. Widths are
// in bytes, so the 8-bit rows have a quarter of the 32-bit values.
const InfoCase kInfoCases[] = {
    {640, 480, 32,
     {{640 * 4, 640 * 4, 1024}, {8192 * 480, 640 * 4, 544},
      {0x1000000 + 640 * 4, 640 * 4, 1024}, {0x1000000 + 8192 * 480, 640 * 4, 544}},
     0x05420240, 0x600, 0x3C000, 0x10F3, DDPF_RGB, {0xFF0000, 0xFF00, 0xFF}},
    {1024, 768, 32,
     {{1024 * 4, 256 * 4, 1024}, {8192 * 768, 1024 * 4, 256},
      {0x1000000 + 1024 * 4, 256 * 4, 1024}, {0x1000000 + 8192 * 768, 1024 * 4, 256}},
     0x05420240, 0x600, 0x3C000, 0x10F3, DDPF_RGB, {0xFF0000, 0xFF00, 0xFF}},
    {1280, 1024, 32, {}, 0x05420240, 0x600, 0x3C000, 0x10F3, DDPF_RGB, {0xFF0000, 0xFF00, 0xFF}},
    {1600, 1200, 32, {}, 0x05420240, 0x600, 0x3C000, 0x10F3, DDPF_RGB, {0xFF0000, 0xFF00, 0xFF}},
    {640, 480, 8,
     {{640, 640, 1024}, {2048 * 480, 640, 544}, {0x1000000 + 640, 640, 1024}, {0x1000000 + 2048 * 480, 640, 544}},
     0x05420040, 0x600, 0, 0x0003, DDPF_RGB | DDPF_PALETTEINDEXED8, {0, 0, 0}},
    {1024, 768, 8,
     {{1024, 256, 1024}, {2048 * 768, 1024, 256}, {0x1000000 + 1024, 256, 1024}, {0x1000000 + 2048 * 768, 1024, 256}},
     0x05420040, 0x600, 0, 0x0003, DDPF_RGB | DDPF_PALETTEINDEXED8, {0, 0, 0}},
    {1280, 1024, 8, {}, 0x05420040, 0x600, 0, 0x0003, DDPF_RGB | DDPF_PALETTEINDEXED8, {0, 0, 0}},
    {1600, 1200, 8, {}, 0x05420040, 0x600, 0, 0x0003, DDPF_RGB | DDPF_PALETTEINDEXED8, {0, 0, 0}},
};

TEST_F(DirectDrawTest, TheInformationFollowsTheMode) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    // One test body covers several boots, so each mode starts from a fresh system; the framework
    // itself runs these two only once per test.
    TearDown();
    SetUp();
    boot(c.width, c.height, c.bits);
    // An ASSERT inside boot() leaves only boot(), so without this check the loop would go on with
    // a device that may not be set up.
    if (HasFatalFailure()) return;
    // The platform asks again as at every enable: counts, then lists.
    DD_HALINFO hal{};
    // Both counts start at a wrong value, so the checks show that the image sets them even when no
    // list is passed.
    DWORD heapCount = 99;
    DWORD codeCount = 99;
    ASSERT_TRUE(pdev_->ddEntries.pfnGetDirectDrawInfo(pdev_, &hal, &heapCount, nullptr, &codeCount, nullptr));
    ASSERT_EQ(heapCount, c.heaps.size());
    EXPECT_EQ(codeCount, 0u);
    std::vector<VIDEOMEMORY> list(heapCount);
    // The second call passes a list of the size just reported. It receives the same hal, so the
    // checks below see its contents after both calls.
    ASSERT_TRUE(pdev_->ddEntries.pfnGetDirectDrawInfo(pdev_, &hal, &heapCount, list.data(), &codeCount, nullptr));
    std::vector<HeapRect> heaps;
    for (const VIDEOMEMORY& h : list) {
      EXPECT_EQ(h.dwFlags, VIDMEM_ISRECTANGULAR);
      EXPECT_EQ(h.ddsCaps.dwCaps, 0x802u);
      EXPECT_EQ(h.ddsCapsAlt.dwCaps, 0x802u);
      heaps.push_back({h.fpStart, h.dwWidth, h.dwHeight});
    }
    EXPECT_EQ(heaps, c.heaps);

    EXPECT_EQ(hal.dwSize, sizeof(DD_HALINFO));
    EXPECT_EQ(hal.ddCaps.dwSize, sizeof(DDCORECAPS));
    EXPECT_EQ(hal.ddCaps.dwCaps, c.caps);
    EXPECT_EQ(hal.ddCaps.dwCKeyCaps, c.keyCaps);
    EXPECT_EQ(hal.ddCaps.dwFXCaps, c.effectCaps);
    // The 8-bit modes expect a smaller word here, lack bit 0x200 in the caps and announce no
    // effects; their key caps are the same as at 32 bits.
    EXPECT_EQ(context().caps[2], c.blitWord);
    EXPECT_EQ(hal.ddCaps.ddsCaps.dwCaps, 0x250u);
    // The table has one bit per ROP, 32 to a word: 0xCC is 204 = 6 * 32 + 12, hence word 6, bit
    // 12, the 0x1000 here.
    EXPECT_EQ(hal.ddCaps.dwRops[6], 0x20001000u);  // 0xCC, source copy, among the sixteen
    EXPECT_EQ(hal.ddCaps.dwMinOverlayStretch, 1000u);
    EXPECT_EQ(hal.ddCaps.dwMaxOverlayStretch, 1000u);
    EXPECT_EQ(hal.GetDriverInfo, nullptr);

    const VIDEOMEMORYINFO& vmi = hal.vmiData;
    EXPECT_EQ(vmi.fpPrimary, 0u);
    EXPECT_EQ(vmi.dwDisplayWidth, c.width);
    EXPECT_EQ(vmi.dwDisplayHeight, c.height);
    // Lines are 2048 pixels apart in every mode: 8192 bytes at 32 bits and 2048 at 8. The heaps
    // below the display start at that pitch times the display's height.
    EXPECT_EQ(vmi.lDisplayPitch, static_cast<LONG>(2048 * c.bits / 8));
    EXPECT_EQ(vmi.dwOffscreenAlign, 4u);
    EXPECT_EQ(vmi.dwAlphaAlign, 4u);
    EXPECT_EQ(vmi.pvPrimary, pdev_->board->info.frameBufferAddress);
    EXPECT_EQ(vmi.ddpfDisplay.dwSize, sizeof(DDPIXELFORMAT));
    EXPECT_EQ(vmi.ddpfDisplay.dwFlags, c.flags);
    EXPECT_EQ(vmi.ddpfDisplay.dwRGBBitCount, c.bits);
    EXPECT_EQ(vmi.ddpfDisplay.dwRBitMask, c.masks[0]);
    EXPECT_EQ(vmi.ddpfDisplay.dwGBitMask, c.masks[1]);
    EXPECT_EQ(vmi.ddpfDisplay.dwBBitMask, c.masks[2]);
  }
}

// A flag bit announces an entry, so pointers and flags must agree. In 0xF7A bit 5 is set for Blt,
// while bits 0 and 7 are clear for DestroySurface and AddAttachedSurface, whose pointers must be
// null.
TEST_F(DirectDrawTest, TheCallbackTablesNameTheCallbacksTheirFlagsAnnounce) {
  boot();
  EXPECT_EQ(callbacks_.dwSize, sizeof(DD_CALLBACKS));
  EXPECT_EQ(callbacks_.dwFlags, 0x800000B2u);
  EXPECT_NE(callbacks_.CreateSurface, nullptr);
  EXPECT_NE(callbacks_.MapMemory, nullptr);
  EXPECT_EQ(callbacks_.DestroyDriver, nullptr);
  EXPECT_EQ(callbacks_.SetMode, nullptr);
  EXPECT_EQ(surfaceCallbacks_.dwSize, sizeof(DD_SURFACECALLBACKS));
  EXPECT_EQ(surfaceCallbacks_.dwFlags, 0xF7Au);
  EXPECT_NE(surfaceCallbacks_.Blt, nullptr);
  EXPECT_EQ(surfaceCallbacks_.DestroySurface, nullptr);
  EXPECT_EQ(surfaceCallbacks_.AddAttachedSurface, nullptr);
  EXPECT_EQ(paletteCallbacks_.dwFlags, 0u);
  EXPECT_EQ(paletteCallbacks_.SetEntries, nullptr);
}

// The platform asks twice at every enable; the image keeps one private
// block and one engine client per enable, and the disable frees them.
TEST_F(DirectDrawTest, AnEnableLeavesOnePrivateBlockAndOneEngineClient) {
  boot();
  DdHalModule& module = context().module;
  ASSERT_NE(module.privateBlock, nullptr);
  ASSERT_NE(module.hwContext, nullptr);
  // Remembered by address, so that a block freed and allocated anew would be noticed even when the
  // allocation count comes out equal.
  void* const block = module.privateBlock;
  HwContext* const client = module.hwContext;
  const std::size_t allocations = qlp::kernelAllocations();
  DWORD heapCount = 0;
  DWORD codeCount = 0;
  for (int call = 0; call < 2; ++call) {
    // With neither a hal nor a list to fill, the call still has to succeed and report counts.
    ASSERT_TRUE(pdev_->ddEntries.pfnGetDirectDrawInfo(pdev_, nullptr, &heapCount, nullptr, &codeCount, nullptr));
  }
  EXPECT_EQ(qlp::kernelAllocations(), allocations);
  EXPECT_EQ(module.privateBlock, block);
  EXPECT_EQ(module.hwContext, client);

  // A list shorter than the heaps gets no more entries than it holds.
  VIDEOMEMORY list[2] = {};
  // A marker in the entry past the announced length; it must survive the call.
  list[1].dwFlags = 0xEE;
  // On input the count is the list's capacity. This mode has four heaps, so one entry is filled,
  // the heap right of the display at 1024 * 4, and the count comes back as 1.
  heapCount = 1;
  ASSERT_TRUE(pdev_->ddEntries.pfnGetDirectDrawInfo(pdev_, nullptr, &heapCount, list, &codeCount, nullptr));
  EXPECT_EQ(heapCount, 1u);
  EXPECT_EQ(list[0].fpStart, 1024u * 4);
  EXPECT_EQ(list[1].dwFlags, 0xEEu);

  // The window system takes DirectDraw down with the device.
  const std::size_t before = qlp::kernelAllocations();
  // After this, module, block and client must not be used, as the memory behind them is released.
  // TearDown resets the kernel a second time, so the reset has to tolerate being repeated.
  qlp::resetKernel();
  EXPECT_LT(qlp::kernelAllocations(), before);
}

}  // namespace
}  // namespace qltest
