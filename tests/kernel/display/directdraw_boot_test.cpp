// The boot brings DirectDraw up as the platform does: the driver's counts,
// then its lists, a heap of every entry, the enable; the offscreen heap then
// takes its memory from those heaps. Without a DirectDraw image the device
// goes on and the heap waits for a switch away and back.
#include <gtest/gtest.h>

#include "display/board_record.h"
#include "display/pdev.h"
#include "offscreen_heap.h"
#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/window_system.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/fake_helper_images.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace qltest {
namespace {

constexpr LONG kPitch32 = 2048 * 4;

class DirectDrawBootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDisplaySystem();
    qlp::setDisplayImages("", "");
    qlp::useKernelDisplay();
    qltest::setDisplayMode(1024, 768, 32, 75);
  }
  void TearDown() override {
    qlp::resetKernel();
    qlp::resetWindowSystem();
  }
  static PDev& bootedPdev() {
    HDC dc = GetDC(nullptr);
    DWORD word = 0;
    ExtEscape(dc, QUERYESCSUPPORT, sizeof word, reinterpret_cast<LPCSTR>(&word), 0, nullptr);
    ReleaseDC(nullptr, dc);
    SURFOBJ* primary = qlp::primarySurface();
    EXPECT_NE(primary, nullptr);
    return *reinterpret_cast<PDev*>(primary->dhpdev);
  }
};

TEST_F(DirectDrawBootTest, TheBootEnablesDirectDrawAndTheHeapTakesItsMemory) {
  registerFakeDirectDrawImage("fakedrw");
  FakeDirectDrawImage& fake = fakeDirectDrawImage();
  for (FLATPTR buffer : {FLATPTR{0}, FLATPTR{0x1000000}}) {
    VIDEOMEMORY right{};
    right.dwFlags = VIDMEM_ISRECTANGULAR;
    right.fpStart = buffer + 4 * 1024;
    right.dwWidth = 256 * 4;
    right.dwHeight = 1024;
    fake.heaps.push_back(right);
  }
  fake.pitch = kPitch32;
  HelperTable table;
  table.directDrawName = "fakedrw";
  installHelperTable(table);

  PDev& pdev = bootedPdev();
  EXPECT_EQ(pdev.board->info.currentMode.stride, kPitch32);
  EXPECT_EQ(fake.infos, 2);
  EXPECT_EQ(fake.enables, 1);
  EXPECT_EQ(pdev.board->directDrawCount, 1);
  ASSERT_EQ(pdev.directDrawHeapCount, 2u);
  ASSERT_NE(pdev.directDrawHeaps, nullptr);
  EXPECT_NE(pdev.directDrawHeaps[0].lpHeap, nullptr);
  EXPECT_TRUE(qlnt::heapExists(pdev));
  EXPECT_TRUE(qlnt::heapUsesDirectDraw(pdev));

  qlp::resetKernel();
  EXPECT_EQ(fake.disables, 1);
}

TEST_F(DirectDrawBootTest, WithoutTheImageTheDeviceGoesOnWithoutHeap) {
  HelperTable table;
  table.directDrawName = "nosuchdrw";  // an image that is not there
  installHelperTable(table);
  PDev& pdev = bootedPdev();
  EXPECT_EQ(pdev.board->directDrawCount, 0);
  EXPECT_EQ(pdev.directDrawImage, nullptr);
  EXPECT_EQ(pdev.directDrawHeaps, nullptr);
  EXPECT_FALSE(qlnt::heapExists(pdev));
}

}  // namespace
}  // namespace qltest
