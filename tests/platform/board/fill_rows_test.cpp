// The fill unit writes a rectangle a row at a time. Each case fills over
// seeded planes and expects every pixel around the rectangle to be what one
// pixel's write gives: inside the clip, the value under the write mask (or
// the depth or the stencil bits alone); elsewhere as it was. A fill under
// the 2D configuration is held against the 2D unit's host data drawing the
// same rectangle one pixel at a time through the same raster.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

using namespace qlp::board;

// A configuration may hold either bit or both: kFront stands for colour plane 0 and kBack for
// plane 1. Neither bit is set in kDepthConfig or kStencilConfig.
constexpr std::uint32_t kFront = 0x4000;
constexpr std::uint32_t kBack = 0x8000;
constexpr std::uint32_t kDepthConfig = 0x5140880;
constexpr std::uint32_t kStencilConfig = 0x5150880;
constexpr std::uint32_t kFillConfig2d = 0xA00804;
constexpr std::uint32_t kLogicOp = 0x921110;
constexpr std::uint32_t kFragmentMode2d = 0xA00404;
constexpr std::uint32_t kColourKey = 1u << 17;
constexpr std::uint32_t kKeyLow = 0x921170;
constexpr std::uint32_t kKeyHigh = 0x921174;
// Or'ed into the 2D configuration for the host data and the fill alike. kStencilConfig already has
// this bit, so there the or changes nothing.
constexpr std::uint32_t kMonochrome = 1u << 7;
constexpr std::uint32_t kHostOpen = 0xAC1000;
constexpr std::uint32_t kHostRows = 0xA68000;

// The screen pixels looked at: the rectangles lie inside with room around.
constexpr std::uint32_t kFirstX = 20;
// Excluded, as kLastY is: 100 columns by 20 rows are looked at, 2000 pixels a plane. Pixels
// outside them are not compared.
constexpr std::uint32_t kLastX = 120;
constexpr std::uint32_t kFirstY = 30;
constexpr std::uint32_t kLastY = 50;

using Registers = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The same n gives the same value on every run, and different n give different values, since the
// exclusive ors and the odd multiplier each lose nothing. The shift binds tighter than the
// exclusive or: the last line is n ^ (n >> 15).
std::uint32_t mixed(std::uint32_t n) {
  n = (n ^ 0x5BD1E995u) * 0x9E3779B1u;
  return n ^ n >> 15;
}

// Right and bottom are excluded, so right - left is the width. The signed 64-bit members take the
// loops' unsigned coordinates without a wrap in the comparisons.
struct Rect {
  std::int64_t left;
  std::int64_t top;
  std::int64_t right;
  std::int64_t bottom;
  bool holds(std::int64_t x, std::int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class FillRowsTest : public BoardTest {
 protected:
  // One entry a pixel looked at, row by row from (kFirstX, kFirstY); the same index names the same
  // pixel in all three vectors.
  struct Planes {
    std::vector<std::uint32_t> front;
    std::vector<std::uint32_t> back;
    std::vector<std::uint32_t> depthStencil;
  };

  // Starts with a clip window of 0 to 2048 both ways (0x0800 in each half), no clip rectangles and
  // the origin at 0, so that a case only sets what it varies.
  void SetUp() override {
    BoardTest::SetUp();
    write(reg::kClipWindowLow, 0);
    write(reg::kClipWindowHigh, 0x08000800);
    write(reg::kClipRectEnable, 0);
    write(reg::kOrigin, 0);
    write(reg::kWriteControl, 0);
  }

  // Sets the planes directly, not through the drawing registers, so every run starts from the same
  // pixels whatever the run before it drew there.
  void seed() {
    FrameBuffer& fb = board->frameBuffer();
    for (std::uint32_t y = kFirstY; y < kLastY; ++y) {
      for (std::uint32_t x = kFirstX; x < kLastX; ++x) {
        // No x reaches 4096, so each pixel has an n of its own. The offsets 1 and 2 give a pixel a
        // different value in each plane, so a write that lands in the wrong plane shows.
        const std::uint32_t n = y * 4096 + x;
        fb.setColourPixel(0, x, y, mixed(n));
        fb.setColourPixel(1, x, y, mixed(n + 1));
        fb.setDepthStencil(x, y, mixed(n + 2));
      }
    }
  }

  Planes planes() {
    Planes p;
    const FrameBuffer& fb = board->frameBuffer();
    for (std::uint32_t y = kFirstY; y < kLastY; ++y) {
      for (std::uint32_t x = kFirstX; x < kLastX; ++x) {
        p.front.push_back(fb.colourPixel(0, x, y));
        p.back.push_back(fb.colourPixel(1, x, y));
        p.depthStencil.push_back(fb.depthStencil(x, y));
      }
    }
    return p;
  }

  // Corners are packed with x in the high half and y in the low: a window of {27, 34, 61, 44} is
  // written as 0x001B0022 and 0x003D002C. The values must fit 16 bits, and the enable word has
  // room for 32 rectangles.
  void setClip(const Rect& window, const std::vector<Rect>& rects) {
    write(reg::kClipWindowLow, static_cast<std::uint32_t>(window.left << 16 | window.top));
    write(reg::kClipWindowHigh, static_cast<std::uint32_t>(window.right << 16 | window.bottom));
    std::uint32_t enable = 0;
    for (std::uint32_t n = 0; n < rects.size(); ++n) {
      const Rect& r = rects[n];
      write(reg::kClipRects + 8 * n, static_cast<std::uint32_t>(r.left << 16 | r.top));
      write(reg::kClipRects + 8 * n + 4, static_cast<std::uint32_t>(r.right << 16 | r.bottom));
      enable |= 1u << n;
    }
    // Written whole, so a rectangle left from an earlier case is switched off though its corners
    // stay in the registers. An empty list writes 0, which the tests take as no rectangle test at
    // all, not as nothing drawn.
    write(reg::kClipRectEnable, enable);
  }

  // Must follow the order in which planes() collects: pixel (23, 31) is 1 * 100 + 3 = 103. A pixel
  // left of or above the area would wrap, the operands being unsigned.
  static std::size_t index(std::uint32_t x, std::uint32_t y) {
    return std::size_t{y - kFirstY} * (kLastX - kFirstX) + (x - kFirstX);
  }

  // Each plane on its own, so that a failure says which one differs.
  static void expectSame(const Planes& expected, const Planes& got) {
    EXPECT_TRUE(expected.front == got.front);
    EXPECT_TRUE(expected.back == got.back);
    EXPECT_TRUE(expected.depthStencil == got.depthStencil);
  }
};

// A case for the fill under kDrawConfig. An empty rects leaves only the window to clip; for depth
// and stencil, value is laid out as the whole depth-stencil word.
struct FillCase {
  const char* name;
  std::uint32_t sizeLog2;  // 3, 4, 5: 8, 16, 32 bits
  std::uint32_t config;
  std::uint32_t writeMask;
  std::uint32_t value;
  Rect fill;  // screen pixels, right and bottom excluded
  Rect window;
  std::vector<Rect> rects;
};

const Rect kAll{0, 0, 2048, 2048};

TEST_F(FillRowsTest, AFillWritesEachPixelOfItsRectangleAsOnePixelsWriteDoes) {
  const FillCase cases[] = {
      {"32 bits, whole mask", 5, 0x70000 | kFront, 0xFFFFFFFF, 0xAABBCCDD, {23, 31, 94, 36}, kAll, {}},
      {"32 bits, masked, both buffers", 5, 0x70000 | kFront | kBack, 0x00FF0F0F, 0xAABBCCDD, {21, 33, 30, 40},
       kAll, {}},
      {"32 bits, one pixel wide", 5, 0x70000 | kBack, 0xFFFFFFFF, 0x12345678, {50, 31, 51, 45}, kAll, {}},
      {"32 bits, clip window", 5, 0x70000 | kFront, 0xFFFFFFFF, 0x5A5A5A5A, {22, 31, 110, 48}, {27, 34, 61, 44}, {}},
      {"32 bits, clip rectangles", 5, 0x70000 | kBack, 0xF0F0F0F0, 0x5A5A5A5A, {22, 31, 110, 48}, kAll,
       {{25, 32, 40, 39}, {37, 35, 58, 46}, {90, 30, 91, 50}}},
      {"16 bits, odd width, masked", 4, 0x50000 | kFront | kBack, 0x0F0F, 0xABCD, {25, 32, 38, 35}, kAll, {}},
      {"16 bits, clipped", 4, 0x50000 | kFront, 0xFFFF, 0x1357, {21, 33, 100, 49}, {24, 35, 77, 47},
       {{30, 30, 33, 40}, {60, 36, 99, 49}}},
      {"8 bits, odd width", 3, 0x40000 | kBack, 0xFF, 0x9B, {21, 31, 54, 34}, kAll, {}},
      {"8 bits, masked, clipped", 3, 0x00000 | kFront | kBack, 0x3C, 0xFF, {20, 30, 120, 50}, {33, 31, 119, 48},
       {{40, 36, 70, 49}}},
      {"depth keeps the stencil", 5, kDepthConfig, 0xFFFFFFFF, 0x12345678, {22, 31, 60, 44}, kAll, {}},
      {"depth under the write mask", 5, kDepthConfig, 0xFF00FF00, 0xFFFFFFFF, {22, 31, 59, 44}, kAll, {}},
      {"stencil keeps the depth", 5, kStencilConfig, 0xFFFFFFFF, 0xA5, {23, 32, 97, 41}, {30, 30, 80, 50},
       {{31, 33, 44, 38}}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(reg::kPixelSizeLog2, c.sizeLog2);
    write(reg::kWriteMask, c.writeMask);
    setClip(c.window, c.rects);
    seed();
    // Taken after seeding and before the fill: the loop below changes only the pixels the fill
    // should reach, so the rest must come back as seeded.
    Planes expected = planes();
    const std::uint32_t bits = c.sizeLog2 == 3 ? 0xFF : c.sizeLog2 == 4 ? 0xFFFF : 0xFFFFFFFF;
    const bool colour = c.config != kDepthConfig && c.config != kStencilConfig;
    // Depth is the word's top 24 bits and stencil its low 8, so a depth fill of 0x12345678 leaves
    // 0x123456 above the old stencil byte. For colour the pixel size cuts the mask: bits above an
    // 8 or 16-bit pixel are expected to keep their seeded value.
    const std::uint32_t mask = colour                     ? c.writeMask & bits
                               : c.config == kDepthConfig ? c.writeMask & 0xFFFFFF00
                                                          : c.writeMask & 0xFF;
    for (std::uint32_t y = kFirstY; y < kLastY; ++y) {
      for (std::uint32_t x = kFirstX; x < kLastX; ++x) {
        bool reached = c.fill.holds(x, y) && c.window.holds(x, y);
        // Several rectangles pass their union: {90, 30, 91, 50} adds just column 90 to what the
        // two others let through.
        if (!c.rects.empty()) {
          bool inRect = false;
          for (const Rect& r : c.rects) inRect = inRect || r.holds(x, y);
          reached = reached && inRect;
        }
        if (!reached) continue;
        const auto put = [&](std::uint32_t& v) { v = (v & ~mask) | (c.value & mask); };
        if (!colour) {
          put(expected.depthStencil[index(x, y)]);
        } else {
          if ((c.config & kFront) != 0) put(expected.front[index(x, y)]);
          if ((c.config & kBack) != 0) put(expected.back[index(x, y)]);
        }
      }
    }
    write(reg::kDrawConfig, c.config);
    write(reg::kFillValue, c.value);
    write(reg::kRectPosition, static_cast<std::uint32_t>(c.fill.left << 16 | c.fill.top));
    // The size goes last, since the planes are read right after it: configuration, value and
    // position must be in place by then. Width is the high half, so {23, 31, 94, 36} gives 71 <<
    // 16 | 5.
    write(reg::kFillSize, static_cast<std::uint32_t>((c.fill.right - c.fill.left) << 16 | (c.fill.bottom - c.fill.top)));
    expectSame(expected, planes());
  }
}

// registers is written over run's defaults. Each case has to list kLogicOp, which run does not
// reset.
struct Fill2dCase {
  const char* name;
  std::uint32_t sizeLog2;
  std::uint32_t config;  // the 2D configuration's buffers and layout
  Registers registers;
  std::uint32_t foreground;
  Rect fill;  // at most 32 pixels wide
  Rect window;
  std::vector<Rect> rects;
};

// The 2D unit's fill of one colour against its host data drawing the
// rectangle's pixels one at a time (a row a word, the rectangle's pixels
// the word's top bits): the same raster, clip and write mask.
TEST_F(FillRowsTest, A2dFillDrawsAsHostDataDrawsEachPixel) {
  // The logic operations read as truth tables over source 0011 and destination 0101: copy is 0011
  // (3), xor 0110 (6), inverted source 1100 (0xC). The key cases differ only in whether 0x808080
  // lies between the two bounds; inside them it is dropped.
  const Fill2dCase cases[] = {
      {"copy, 32 bits", 5, 0x70000 | kFront, {{kLogicOp, 3}}, 0x11223344, {24, 31, 55, 40}, kAll, {}},
      {"set, masked, both buffers", 5, 0x70000 | kFront | kBack, {{kLogicOp, 0xF}, {reg::kWriteMask, 0x00F0F0FF}},
       0x11223344, {21, 33, 40, 45}, kAll, {}},
      {"inverted source, clipped", 5, 0x70000 | kBack, {{kLogicOp, 0xC}}, 0x0F0F0F0F, {21, 33, 53, 48},
       {25, 34, 50, 47}, {{20, 30, 30, 40}, {35, 39, 49, 50}}},
      {"xor over what is there", 5, 0x70000 | kFront, {{kLogicOp, 6}}, 0xFFFF0000, {30, 31, 47, 36}, kAll, {}},
      {"colour key passes the colour", 5, 0x70000 | kFront,
       {{kLogicOp, 3}, {kFragmentMode2d, kColourKey}, {kKeyLow, 0x000000}, {kKeyHigh, 0x101010}}, 0x00808080,
       {22, 31, 33, 37}, kAll, {}},
      {"colour key drops the colour", 5, 0x70000 | kFront,
       {{kLogicOp, 3}, {kFragmentMode2d, kColourKey}, {kKeyLow, 0x707070}, {kKeyHigh, 0x909090}}, 0x00808080,
       {22, 31, 33, 37}, kAll, {}},
      {"copy, 16 bits, odd width", 4, 0x50000 | kFront | kBack, {{kLogicOp, 3}, {reg::kWriteMask, 0xFFFF}}, 0xBEEF,
       {23, 31, 30, 49}, kAll, {}},
      {"clear, 8 bits, masked", 3, 0x40000 | kBack, {{kLogicOp, 0}, {reg::kWriteMask, 0xF3}}, 0x77, {21, 31, 50, 44},
       {22, 30, 45, 50}, {}},
      {"stencil", 5, kStencilConfig, {{kLogicOp, 6}}, 0x5A, {22, 32, 41, 39}, kAll, {{26, 33, 36, 38}}},
  };
  for (const Fill2dCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets up everything anew for each way of drawing. Without the second seeding, the xor case
    // would draw over its own result and undo it.
    const auto run = [&](bool hostData) {
      write(reg::kPixelSizeLog2, c.sizeLog2);
      // An earlier case's write mask or colour key would otherwise last into this one; the case's
      // own registers come after and win.
      write(reg::kWriteMask, 0xFFFFFFFF);
      write(kFragmentMode2d, 0);
      for (const auto& [r, v] : c.registers) write(r, v);
      setClip(c.window, c.rects);
      seed();
      write(kFillConfig2d, c.config | kMonochrome);
      write(reg::kFillValue, c.foreground);
      const auto width = static_cast<std::uint32_t>(c.fill.right - c.fill.left);
      const auto height = static_cast<std::uint32_t>(c.fill.bottom - c.fill.top);
      if (hostData) {
        // The origin has y in the high half, the reverse of kRectPosition: for a corner at (24,
        // 31) it is 0x001F0018, the position below 0x0018001F.
        write(reg::kOrigin, static_cast<std::uint32_t>(c.fill.top << 16 | c.fill.left));
        write(kHostOpen, 0);
        // Width 11 gives 0xFFE00000, the eleven top bits. Width 32 needs its own branch, as
        // shifting a 32-bit value by 32 is undefined.
        const std::uint32_t row = width >= 32 ? 0xFFFFFFFF : ~(0xFFFFFFFFu >> width);
        for (std::uint32_t r = 0; r < height; ++r) write(kHostRows, row);
      } else {
        // The host data run left the origin at the rectangle's corner, while the fill's position
        // is already in screen pixels.
        write(reg::kOrigin, 0);
        write(reg::kRectPosition, static_cast<std::uint32_t>(c.fill.left << 16 | c.fill.top));
        write(reg::kFillSize, width << 16 | height);
      }
      return planes();
    };
    const Planes single = run(true);
    expectSame(single, run(false));
  }
}

// A fill large enough for the drawing lanes, each setting its own rows, on
// 1 to 4 lanes: every count leaves the planes one lane leaves (the 3D
// configuration's fill under clip rectangles and a write mask, of depth and
// of 16-bit pixels, and the 2D unit's fill of one colour).
TEST_F(FillRowsTest, ALargeFillOnEveryCountOfLanesFillsAsOneLane) {
  struct LanesCase {
    const char* name;
    // Chooses the register that gets config, kFillConfig2d or kDrawConfig; the 2D way also sets
    // the copy operation.
    bool twoD;
    std::uint32_t sizeLog2;
    std::uint32_t config;
    std::uint32_t writeMask;
    std::uint32_t value;
    std::vector<Rect> rects;
  };
  const LanesCase cases[] = {
      {"32 bits, both buffers, masked, clip rectangles", false, 5, 0x70000 | kFront | kBack, 0x00FF0F0F, 0xAABBCCDD,
       {{25, 32, 40, 39}, {37, 35, 58, 46}, {90, 30, 91, 50}}},
      {"depth", false, 5, kDepthConfig, 0xFFFFFFFF, 0x12345678, {}},
      {"16 bits", false, 4, 0x50000 | kFront, 0xFFFF, 0x1357, {{21, 33, 100, 49}}},
      {"2D copy", true, 5, 0x70000 | kBack, 0xFFFFFFFF, 0x11223344, {}},
  };
  // 800 x 27 pixels, the rows looked at among them.
  const Rect fill{0, 26, 800, 53};
  for (const LanesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeats the whole setup and seeding, so two runs differ in the lane count alone. The knobs
    // are read first to keep the others as they are.
    const auto onLanes = [&](unsigned lanes) {
      BoardKnobs knobs = board->knobs();
      knobs.drawingLanes = lanes;
      board->setKnobs(knobs);
      write(reg::kPixelSizeLog2, c.sizeLog2);
      write(reg::kWriteMask, c.writeMask);
      setClip(kAll, c.rects);
      seed();
      if (c.twoD) {
        write(kLogicOp, 3);
        write(kFillConfig2d, c.config | kMonochrome);
      } else {
        write(reg::kDrawConfig, c.config);
      }
      write(reg::kFillValue, c.value);
      write(reg::kRectPosition, static_cast<std::uint32_t>(fill.left << 16 | fill.top));
      write(reg::kFillSize, static_cast<std::uint32_t>((fill.right - fill.left) << 16 | (fill.bottom - fill.top)));
      return planes();
    };
    const Planes one = onLanes(1);
    // 27 rows share out evenly among three lanes but not among two or four, so uneven shares are
    // covered too.
    for (unsigned lanes : {2u, 3u, 4u}) {
      SCOPED_TRACE(std::to_string(lanes) + " lanes");
      expectSame(one, onLanes(lanes));
    }
  }
}

}  // namespace
}  // namespace qltest
