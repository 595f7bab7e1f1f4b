// Windows with a pixel format on the booted display: their records and
// identifiers, the clip lists the window notices build, moves, deletion, and
// the identifier slots running out.
#include "kx_fixture.h"

namespace qltest {
namespace {

using Op = RectOpKind;
using qlkx::WindowRecord;

class WindowTest : public KxWindowTest {
 protected:
  // A window with format `format` set; null when it could not be set.
  HWND openGlWindow(int x, int y, int width, int height, int format = 1) {
    HWND window = qlp::createWindow(x, y, width, height);
    if (window == nullptr || !setFormat(window, format)) return nullptr;
    return window;
  }
  static std::vector<RECTL> rectsOf(Op what) {
    std::vector<RECTL> out;
    for (const auto& call : rectOps(what)) out.push_back(rectOf(call));
    return out;
  }
  static std::vector<RECTL> clipRects(const WindowRecord& record) {
    std::vector<RECTL> out;
    for (const qlkx::ClipNode* node = record.clipList; node != nullptr; node = node->next) {
      out.insert(out.end(), node->block.rects, node->block.rects + node->block.count);
    }
    return out;
  }
};

TEST_F(WindowTest, SetPixelFormatMakesTheRecordAndTheWindowGoesWithItsNotice) {
  ASSERT_TRUE(boot(1280, 1024, 32));
  const std::size_t allocationsBefore = qlp::kernelAllocations(kOglTag);
  hw().clearLog();
  HWND window = openGlWindow(100, 120, 200, 150);
  ASSERT_NE(window, nullptr);
  WindowRecord* record = windowRecord(window);
  ASSERT_NE(record, nullptr);

  PIXELFORMATDESCRIPTOR described{};
  ASSERT_EQ(DescribePixelFormat(dcOf(window), 1, sizeof described, &described), 2);
  EXPECT_EQ(std::memcmp(&record->descriptor, &described, sizeof described), 0);
  EXPECT_EQ(record->pixelFormat, 1u);
  EXPECT_EQ(record->board, &KxWindowTest::record());
  EXPECT_EQ(record->swapByCopy, 1);
  EXPECT_EQ(record->noTearing, 0);
  EXPECT_EQ(record->accumBuffer, nullptr);
  EXPECT_EQ(record->accumWidth, -1);
  EXPECT_EQ(record->hintWidth, 0x7FFFFFFF);
  EXPECT_EQ(record->currentBuffer, 0u);
  EXPECT_EQ(std::count(std::begin(record->overlayPalette), std::end(record->overlayPalette), 0xFFFFFFu), 256);
  // The first OpenGL slot at 1280 x 1024 x 32 with a texture unit is 5; an
  // 8-8-8 window shows type 0x170, buffer 2.
  EXPECT_EQ(record->windowId.id, 5u);
  EXPECT_TRUE(record->windowId.slot);
  EXPECT_EQ(info().windowIdSlots[5], qlkx::kSlotInUse | qlkx::kSlot888);
  EXPECT_EQ(hw().peek(0x921214), 0x170u);
  EXPECT_EQ(hw().peek(0x921314), 2u);
  // The client region came after the set: one rectangle, filled with the
  // identifier, and the position remembered.
  EXPECT_EQ(record->clipRectCount, 1u);
  const RECTL client{100, 120, 300, 270};
  EXPECT_EQ(clipRects(*record), std::vector<RECTL>{client});
  const auto fills = rectOps(Op::WindowIdFill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(rectOf(fills[0]), client);
  EXPECT_EQ(fills[0].args[4], 5);
  EXPECT_EQ(record->clipChanged, 1);
  EXPECT_EQ(record->changedSinceSwap, 1);
  EXPECT_EQ(record->lastX, 100);
  EXPECT_EQ(record->lastY, 120);
  EXPECT_EQ(record->lastWidth, 200);
  EXPECT_EQ(record->lastHeight, 150);
  // The board counts the window and its claim on offscreen memory; the
  // image is in use and cannot be reloaded.
  EXPECT_EQ(info().oglWindowCount, 1u);
  EXPECT_EQ(record->board->glClaimCount, 1);
  EXPECT_EQ(qlkx::OglInUse(&KxWindowTest::record()), 1u);
  HDC desktop = GetDC(nullptr);
  EXPECT_EQ(ExtEscape(desktop, QLESC_RELOAD_OPENGL, 0, nullptr, 0, nullptr), 0);

  // A format with GDI support draws with GDI's identifier.
  HWND gdi = openGlWindow(400, 400, 50, 50, 2);
  ASSERT_NE(gdi, nullptr);
  EXPECT_EQ(windowRecord(gdi)->windowId.id, 0u);
  EXPECT_FALSE(windowRecord(gdi)->windowId.slot);
  EXPECT_EQ(info().oglWindowCount, 2u);

  info().overlayTableWindow = qlp::windowObjectOf(window);
  qlp::destroyWindow(window);
  qlp::destroyWindow(gdi);
  EXPECT_EQ(info().oglWindowCount, 0u);
  EXPECT_EQ(KxWindowTest::record().glClaimCount, 0);
  EXPECT_EQ(info().windowIdSlots[5], 0);
  EXPECT_EQ(info().overlayTableWindow, nullptr);
  EXPECT_EQ(qlp::kernelAllocations(kOglTag), allocationsBefore);
  EXPECT_EQ(qlkx::OglInUse(&KxWindowTest::record()), 0u);
  EXPECT_EQ(ExtEscape(desktop, QLESC_RELOAD_OPENGL, 0, nullptr, 0, nullptr), 1);
  ReleaseDC(nullptr, desktop);
}

TEST_F(WindowTest, WindowCreationReadsItsSettings) {
  ASSERT_TRUE(boot(1024, 768, 32));
  setUserSetting("FastBufferSwaps", "TRUE");
  setUserSetting("NoTearing", "TRUE");
  setUserSetting("DrawAllGdiBuffers", "TRUE");
  HWND window = openGlWindow(10, 10, 100, 100);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(windowRecord(window)->swapByCopy, 0);
  EXPECT_EQ(windowRecord(window)->noTearing, 1);
  EXPECT_EQ(info().drawAllGdiBuffers, 1u);
  qlp::destroyWindow(window);
  // The last window gone, GDI draws into its own buffer again.
  EXPECT_EQ(info().drawAllGdiBuffers, 0u);
}

TEST_F(WindowTest, ComplexRegionGivesOneClipNodePerTenRectangles) {
  ASSERT_TRUE(boot(1024, 768, 32));
  std::vector<RECT> region;
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 5; ++column) {
      region.push_back(RECT{20 + 30 * column, 20 + 30 * row, 40 + 30 * column, 40 + 30 * row});
    }
  }
  HWND window = qlp::createWindow(20, 20, 200, 200);
  qlp::setWindowRegion(window, &region);
  ASSERT_TRUE(setFormat(window, 1));
  WindowRecord* record = windowRecord(window);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->clipRectCount, 25u);
  std::vector<ULONG> counts;
  for (const qlkx::ClipNode* node = record->clipList; node != nullptr; node = node->next) {
    counts.push_back(node->block.count);
  }
  EXPECT_EQ(counts, (std::vector<ULONG>{10, 10, 5}));
  const auto fills = rectOps(Op::WindowIdFill);
  ASSERT_EQ(fills.size(), 25u);
  for (const auto& fill : fills) EXPECT_EQ(static_cast<ULONG>(fill.args[4]), record->windowId.id);
  EXPECT_EQ(rectsOf(Op::WindowIdFill), clipRects(*record));

  // A window wholly covered has no clip list.
  const std::vector<RECT> none;
  qlp::setWindowRegion(window, &none);
  EXPECT_EQ(record->clipList, nullptr);
  EXPECT_EQ(record->clipRectCount, 0u);
}

TEST_F(WindowTest, ClipListShortOfMemoryKeepsTheRectanglesItGot) {
  ASSERT_TRUE(boot(1024, 768, 32));
  std::vector<RECT> region;
  for (int i = 0; i < 25; ++i) region.push_back(RECT{10 + 20 * i, 10, 20 + 20 * i, 20});
  HWND window = qlp::createWindow(10, 10, 600, 100);
  ASSERT_TRUE(setFormat(window, 1));
  qlp::failKernelAllocations(1, 5);
  qlp::setWindowRegion(window, &region);
  qlp::failKernelAllocations(0, 0);
  EXPECT_EQ(windowRecord(window)->clipRectCount, 10u);
  qlp::failKernelAllocations(0, 5);
  qlp::setWindowRegion(window, &region);
  qlp::failKernelAllocations(0, 0);
  EXPECT_EQ(windowRecord(window)->clipList, nullptr);
}

TEST_F(WindowTest, MovesCopyTheContentsAndExposedAreasAreCleared) {
  ASSERT_TRUE(boot(1024, 768, 32));
  struct Case {
    const char* what;
    std::uint8_t noClip;
    RECT to;  // x, y, width, height
    bool copies;
  };
  const Case cases[] = {
      {"moved", 0, {150, 130, 200, 100}, true},
      {"moved and resized", 0, {160, 140, 220, 90}, true},
      {"moved without clipping", 1, {170, 150, 200, 100}, true},
      {"moved and resized without clipping", 1, {180, 160, 210, 100}, false},
      {"resized only", 0, {100, 100, 240, 120}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND window = openGlWindow(100, 100, 200, 100);
    ASSERT_NE(window, nullptr);
    info().noClip = c.noClip;
    hw().clearLog();
    qlp::moveWindow(window, c.to.left, c.to.top, c.to.right, c.to.bottom);
    const auto copies = rectOps(Op::MoveCopy);
    WindowRecord* record = windowRecord(window);
    if (c.copies) {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(rectOf(copies[0]), clipRects(*record).at(0));
      EXPECT_EQ(copies[0].args[4], c.to.left - 100);
      EXPECT_EQ(copies[0].args[5], c.to.top - 100);
    } else {
      EXPECT_TRUE(copies.empty());
    }
    EXPECT_EQ(record->lastX, c.to.left);
    EXPECT_EQ(record->lastWidth, c.to.right);
    // What the window left is given back to GDI and cleared; what it newly
    // covers is cleared, colour and stencil, before its identifier is
    // filled in.
    std::vector<RECTL> left;
    LONG leftArea = 0;
    for (const auto& call : rectOps(Op::WindowIdFill)) {
      if (call.args[4] != 0) continue;
      left.push_back(rectOf(call));
      leftArea += (left.back().right - left.back().left) * (left.back().bottom - left.back().top);
    }
    // The old client area is 100..300 x 100..200.
    auto overlap = [](LONG from, LONG to, LONG start, LONG extent) {
      return std::max<LONG>(0, std::min<LONG>(to, start + extent) - std::max<LONG>(from, start));
    };
    const LONG overlapWidth = overlap(100, 300, c.to.left, c.to.right);
    const LONG overlapHeight = overlap(100, 200, c.to.top, c.to.bottom);
    EXPECT_EQ(leftArea, 200 * 100 - overlapWidth * overlapHeight);
    const auto exposed = rectsOf(Op::StencilFill);
    EXPECT_FALSE(exposed.empty());
    std::vector<RECTL> cleared = left;
    cleared.insert(cleared.end(), exposed.begin(), exposed.end());
    const auto masked = rectsOf(Op::MaskedFill);
    EXPECT_EQ(masked, cleared);
    for (const auto& call : rectOps(Op::MaskedFill)) {
      EXPECT_EQ(call.args[4], 0);
      EXPECT_EQ(call.args[5], 0xFFFFFF);
    }
    qlp::destroyWindow(window);
  }
}

TEST_F(WindowTest, TheImageStaysWhileWindowsOrTexturesUseIt) {
  ASSERT_TRUE(boot(1280, 1024, 32));
  auto reload = [] {
    HDC desktop = GetDC(nullptr);
    const int answer = ExtEscape(desktop, QLESC_RELOAD_OPENGL, 0, nullptr, 0, nullptr);
    ReleaseDC(nullptr, desktop);
    return answer;
  };
  HWND window = openGlWindow(10, 10, 64, 64);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(reload(), 0);
  qlp::destroyWindow(window);
  EXPECT_EQ(reload(), 1);
  kx().textures.allocations = 1;
  EXPECT_EQ(reload(), 0);
  kx().textures.allocations = 0;
  EXPECT_EQ(reload(), 1);
}

TEST_F(WindowTest, SurfaceDeltaGivesTheAreaBackToGdi) {
  ASSERT_TRUE(boot(1024, 768, 32));
  HWND window = openGlWindow(50, 60, 100, 80);
  ASSERT_NE(window, nullptr);
  hw().clearLog();
  qlkx::WindowChanged(qlp::windowObjectOf(window), WOC_RGN_SURFACE_DELTA);
  const RECTL area{50, 60, 150, 140};
  const auto fills = rectOps(Op::WindowIdFill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(rectOf(fills[0]), area);
  EXPECT_EQ(fills[0].args[4], 0);
  EXPECT_EQ(rectsOf(Op::MaskedFill), std::vector<RECTL>{area});
  // Notices nobody asked for change nothing.
  hw().clearLog();
  qlkx::WindowChanged(qlp::windowObjectOf(window), WOC_CHANGED);
  EXPECT_TRUE(hw().log().empty());
}

TEST_F(WindowTest, WindowsThatCannotBeMadeAreRefused) {
  ASSERT_TRUE(boot(1024, 768, 32));
  // No memory for the record: no window object is left behind.
  HWND window = qlp::createWindow(10, 10, 100, 100);
  qlp::failKernelAllocations(0, 1000);
  EXPECT_FALSE(setFormat(window, 1));
  qlp::failKernelAllocations(0, 0);
  EXPECT_EQ(qlp::windowObjectOf(window), nullptr);
  EXPECT_EQ(info().oglWindowCount, 0u);
  EXPECT_EQ(info().windowIdSlots[5], 0);
  EXPECT_EQ(KxWindowTest::record().glClaimCount, 0);
  // It can be set once memory is back.
  EXPECT_TRUE(setFormat(window, 1));

  // A window that has its object already, and formats beyond the count.
  SURFOBJ* primary = qlp::primarySurface();
  EXPECT_EQ(qlkx::OglSetPixelFormat(primary, 1, window), FALSE);
  HWND other = qlp::createWindow(200, 10, 100, 100);
  EXPECT_EQ(qlkx::OglSetPixelFormat(primary, 3, other), FALSE);
  EXPECT_EQ(qlkx::OglSetPixelFormat(primary, 0, other), FALSE);
  EXPECT_EQ(info().oglWindowCount, 1u);
  EXPECT_EQ(qlp::windowObjectOf(other), nullptr);
}

TEST_F(WindowTest, WhenTheSlotsRunOutWindowsGetFixedIdentifiers) {
  struct Case {
    const char* what;
    DWORD width, height, bits;
    int format;
    std::size_t slots;   // OpenGL slots of the mode
    ULONG firstSlot;
    ULONG fixed;         // the identifier of the window after them
    bool overlaps;       // the fixed identifier is also an OpenGL slot's number
  };
  const Case cases[] = {
      {"8 bpp RGBA, 1280 wide", 1280, 1024, 8, 1, 10, 6, 3, false},
      {"32 bpp 4-4-4, 1600 wide", 1600, 1200, 32, 2, 13, 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(boot(c.width, c.height, c.bits));
    std::vector<HWND> windows;
    for (std::size_t i = 0; i < c.slots; ++i) {
      windows.push_back(openGlWindow(static_cast<int>(10 * i), 0, 8, 8, c.format));
      ASSERT_NE(windows.back(), nullptr);
      EXPECT_EQ(windowRecord(windows.back())->windowId.id, c.firstSlot + i);
    }
    HWND extra = openGlWindow(500, 500, 8, 8, c.format);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(windowRecord(extra)->windowId.id, c.fixed);
    EXPECT_FALSE(windowRecord(extra)->windowId.slot);
    // The window on the fixed identifier goes: the slot of that number
    // stays with the window that holds it.
    const std::uint8_t held = info().windowIdSlots[c.fixed];
    qlp::destroyWindow(extra);
    EXPECT_EQ(info().windowIdSlots[c.fixed], held);
    EXPECT_EQ((held & qlkx::kSlotInUse) != 0, c.overlaps);
    for (HWND window : windows) qlp::destroyWindow(window);
    for (std::uint8_t flags : info().windowIdSlots) EXPECT_EQ(flags, 0);
    qlp::resetKernel();
    qlp::resetWindowSystem();
    board::shutdownMachine();
    qlp::useKernelDisplay();
  }
}

}  // namespace
}  // namespace qltest
