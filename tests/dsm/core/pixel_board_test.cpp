// The pixel slots' words run on the simulated board: a bitmap leaves GL
// 1.1's pixels in the frame buffer (the set bits from the raster position
// less the origin, in the raster colour, clipped to the window) on the fast
// path and through the software unpack, and a copy leaves the source
// rectangle at the raster position.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/pixel_entries.h"
#include "core/pixel_harness.h"
#include "ddk/hal.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/machine.h"
#include "qlp/board/registers.h"
#include "qlp/board/stream.h"

namespace dsmtest {
namespace {

namespace reg = qlp::board::reg;

// The window's lower-left pixel on the screen is (kLeft, kBottom).
constexpr std::int64_t kLeft = 100;
constexpr std::int64_t kTop = 50;
constexpr std::int64_t kBottom = kTop + PixelTest::kWindowHeight - 1;
constexpr std::uint32_t kFrontRgb = 0x74000;

class PixelBoardTest : public PixelTest {
 protected:
  void SetUp() override {
    PixelTest::SetUp();
    machine = &qlp::board::machine();
    board = &machine->board(0);
    registers = static_cast<volatile ULONG*>(machine->map(board->registerBar(), reg::kRegisterFileSize));
    ASSERT_NE(registers, nullptr);
    clearWindow();
    // What the kernel sets for the window: the origin at its lower-left
    // pixel with rows upward, the clip window, the write mask.
    write(reg::kOrigin, static_cast<ULONG>(kBottom << 16 | kLeft));
    write(reg::kClipWindowLow, static_cast<ULONG>(kLeft << 16 | kTop));
    write(reg::kClipWindowHigh, static_cast<ULONG>((kLeft + kWindowWidth) << 16 | (kBottom + 1)));
    write(reg::kWriteMask, 0xFFFFFFFF);
    write(reg::kClipRectEnable, 0);
    record()->writeModeValue = kFrontRgb;
    record()->readModeValue = kFrontRgb;
    record()->writeControlValue = 1;
    record()->colorMaskValue = 0xFFFFFFFF;
    record()->drawEnableMask = 0xFFFFFFFF;
    context.di.stateFlags = QL_STATE_RELOAD_MODES;
  }

  void write(std::uint32_t offset, ULONG value) { WRITE_REGISTER_ULONG(registers + offset / 4, value); }

  // Everything the module wrote, register by register, onto the board.
  void run() {
    for (const qlp::board::RegWrite& w : writes()) write(w.reg, w.value);
  }

  void clearWindow() {
    for (std::int64_t y = kTop - 2; y <= kBottom + 2; ++y) {
      for (std::int64_t x = kLeft - 2; x < kLeft + kWindowWidth + 2; ++x) {
        board->frameBuffer().setColourPixel(0, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0);
      }
    }
  }
  // A pixel in window coordinates (y upward), the margin around included.
  std::uint32_t pixel(std::int64_t x, std::int64_t y) {
    return board->frameBuffer().colourPixel(0, static_cast<std::uint32_t>(kLeft + x),
                                            static_cast<std::uint32_t>(kBottom - y));
  }
  std::vector<std::uint32_t> frame() {
    std::vector<std::uint32_t> all;
    for (std::int64_t y = -2; y < kWindowHeight + 2; ++y) {
      for (std::int64_t x = -2; x < kWindowWidth + 2; ++x) all.push_back(pixel(x, y));
    }
    return all;
  }

  qlp::board::Machine* machine = nullptr;
  qlp::board::Board* board = nullptr;
  volatile ULONG* registers = nullptr;
};

// GL 1.1's bitmap: pixel (x0 + i, y0 + j) for each set bit, MSB first,
// inside the window.
std::vector<std::uint32_t> referenceFrame(const std::vector<BYTE>& bits, int width, int height, int rowBytes, int x0,
                                          int y0, std::uint32_t colour) {
  std::vector<std::uint32_t> all;
  for (std::int64_t y = -2; y < PixelTest::kWindowHeight + 2; ++y) {
    for (std::int64_t x = -2; x < PixelTest::kWindowWidth + 2; ++x) {
      const std::int64_t i = x - x0;
      const std::int64_t j = y - y0;
      bool set = x >= 0 && y >= 0 && x < PixelTest::kWindowWidth && y < PixelTest::kWindowHeight && i >= 0 &&
                 j >= 0 && i < width && j < height;
      if (set) set = (bits[static_cast<std::size_t>(j * rowBytes + i / 8)] >> (7 - i % 8) & 1) != 0;
      all.push_back(set ? colour : 0);
    }
  }
  return all;
}

TEST_F(PixelBoardTest, ABitmapLeavesItsPixelsInTheFrameBufferOnBothPaths) {
  constexpr int kWidth = 45;
  constexpr int kHeight = 14;
  constexpr int kRowBytes = 8;
  std::mt19937 random(43);
  std::vector<BYTE> forward(kRowBytes * kHeight);
  for (BYTE& b : forward) b = static_cast<BYTE>(random());
  std::vector<BYTE> reversed(forward.size());
  for (std::size_t i = 0; i < forward.size(); ++i) {
    BYTE r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<BYTE>(r | ((forward[i] >> k & 1) << (7 - k)));
    reversed[i] = r;
  }
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  std::copy_n(colour, 4, context.ogl.current.rasterColor);
  const std::uint32_t stored = 0xFF8040;
  struct Place {
    float x, y, xorig, yorig;
    int x0, y0;
  };
  // Inside; across the right and top edges; left of and below the window.
  const Place places[] = {{20.0f, 30.0f, 0.0f, 0.0f, 20, 30},
                          {300.9f, 235.0f, 0.5f, 0.0f, 300, 235},
                          {10.0f, 5.0f, 30.0f, 9.0f, -20, -4}};
  for (const Place& p : places) {
    context.ogl.current.rasterPos[0] = p.x;
    context.ogl.current.rasterPos[1] = p.y;
    const std::vector<std::uint32_t> expected = referenceFrame(forward, kWidth, kHeight, kRowBytes, p.x0, p.y0, stored);

    clearWindow();
    context.ogl.pixel.store.unpack.lsbFirst = 0;
    record()->pixelPathFlags |= DSM_PIXEL_UNPACK_PLAIN;
    record()->clipRectCount = 1;
    _qlTalvorDSM_bitmap(kWidth, kHeight, p.xorig, p.yorig, 0.0f, 0.0f, forward.data());
    run();
    EXPECT_EQ(frame(), expected) << "fast path at " << p.x0 << ", " << p.y0;

    // LSB-first through the software unpack, over two clip rectangles
    // that split the window at x = 30.
    clearWindow();
    context.ogl.pixel.store.unpack.lsbFirst = 1;
    record()->pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
    const INT rects[8] = {0, 0, 30, kWindowHeight, 30, 0, kWindowWidth, kWindowHeight};
    std::copy_n(rects, 8, clipRects);
    record()->clipRectCount = 2;
    _qlTalvorDSM_bitmap(kWidth, kHeight, p.xorig, p.yorig, 0.0f, 0.0f, reversed.data());
    run();
    EXPECT_EQ(frame(), expected) << "software unpack at " << p.x0 << ", " << p.y0;
  }
  EXPECT_TRUE(board->engineFaults().empty());
}

TEST_F(PixelBoardTest, ACopyLeavesTheSourceRectangleAtTheRasterPosition) {
  for (std::int64_t y = 0; y < kWindowHeight; ++y) {
    for (std::int64_t x = 0; x < kWindowWidth; ++x) {
      board->frameBuffer().setColourPixel(0, static_cast<std::uint32_t>(kLeft + x),
                                          static_cast<std::uint32_t>(kBottom - y),
                                          static_cast<std::uint32_t>(1000 * y + x));
    }
  }
  context.ogl.current.rasterPos[0] = 150.2f;
  context.ogl.current.rasterPos[1] = 99.6f;
  // The source reaches left of the window: its visible part is copied.
  _qlTalvorDSM_copyPixels(-4, 20, 30, 15, GL_COLOR);
  run();
  for (std::int64_t y = 0; y < kWindowHeight; ++y) {
    for (std::int64_t x = 0; x < kWindowWidth; ++x) {
      const bool copied = x >= 154 && x < 180 && y >= 100 && y < 115;
      const std::uint32_t want =
          copied ? static_cast<std::uint32_t>(1000 * (y - 100 + 20) + (x - 154)) : static_cast<std::uint32_t>(1000 * y + x);
      ASSERT_EQ(pixel(x, y), want) << x << ", " << y;
    }
  }
  EXPECT_TRUE(board->engineFaults().empty());
}

}  // namespace
}  // namespace dsmtest
