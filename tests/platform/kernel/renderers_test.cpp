// The window system's renderers on their own: the rules the display
// driver's results are compared against (masks choosing a ROP4's half,
// overlapping copies within one bitmap, indexed sources, glyph placement,
// subpaths, triangle shading), and their answers for surfaces without bits.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "ddk/eng.h"
#include "qlp/drawing_objects.h"
#include "qlp/renderers.h"
#include "support/engine_bitmap.h"

namespace {

using Dib = qltest::EngineBitmap;


TEST(Renderers, AMaskChoosesTheForegroundRopWhereItsBitIsSet) {
  Dib target(8, 1, BMF_32BPP), mask(8, 1, BMF_1BPP);
  // Each pixel starts with its own value, 0x00 to 0x70, so an inverted pixel also proves which
  // position it was read from.
  for (LONG x = 0; x < 8; ++x) target.at32(x, 0) = 0x10 * x;
  mask.row(0)[0] = 0xA5;  // 1010 0101
  qlp::Brush brush(0xFF);
  RECTL rect{0, 0, 8, 1};
  POINTL none{0, 0};
  // Foreground (mask 1): pattern copy; background (mask 0): destination inverted.
  ASSERT_TRUE(EngBitBlt(target.surface(), nullptr, mask.surface(), nullptr, nullptr, &rect, &none, &none,
                        brush.object(), &none, 0x55F0));
  for (LONG x = 0; x < 8; ++x) {
    // The leftmost pixel is the mask byte's top bit, hence the shift by 7 - x. Pixels 0, 2, 5 and
    // 7 are set and take the brush's 0xFF; pixel 1 is clear and goes from 0x10 to 0xFFFFFFEF, all
    // 32 bits inverted.
    const bool set = (0xA5 >> (7 - x) & 1) != 0;
    EXPECT_EQ(target.at32(x, 0), set ? 0xFFu : ~(0x10u * x)) << x;
  }
}

TEST(Renderers, CopiesWithinOneBitmapReadTheSourceBeforeWritingIt) {
  // The offsets cover the four diagonals and a single step along each axis. Each needs a suitable
  // copying order: moving down by one row, for example, a top-to-bottom copy would overwrite row 5
  // before reading it as the source of row 6.
  const POINTL moves[] = {{3, 2}, {-3, 2}, {3, -2}, {-3, -2}, {0, 1}, {1, 0}};
  for (const POINTL& d : moves) {
    SCOPED_TRACE(testing::Message() << d.x << "," << d.y);
    Dib bitmap(24, 16, BMF_8BPP), copy(24, 16, BMF_8BPP);
    for (LONG y = 0; y < 16; ++y) {
      // The products wrap at 256, but within a row the 24 values are all different, so a pixel
      // taken from the wrong column shows up.
      for (LONG x = 0; x < 24; ++x) bitmap.row(y)[x] = copy.row(y)[x] = static_cast<BYTE>(x * 11 + y * 29);
    }
    // The block is 14 by 8 pixels with its source at (4, 4). Moves of at most 3 keep it inside the
    // 24 by 16 bitmap, so clipping plays no part here.
    RECTL to{4 + d.x, 4 + d.y, 18 + d.x, 12 + d.y};
    POINTL from{4, 4};
    ASSERT_TRUE(EngCopyBits(bitmap.surface(), bitmap.surface(), nullptr, nullptr, &to, &from));
    for (LONG y = 0; y < 16; ++y) {
      for (LONG x = 0; x < 24; ++x) {
        const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
        // The untouched twin supplies the answer: a pixel inside the target comes from d further
        // back, and one outside must not have changed.
        const BYTE expected = inside ? copy.row(y - d.y)[x - d.x] : copy.row(y)[x];
        ASSERT_EQ(bitmap.row(y)[x], expected) << x << "," << y;
      }
    }
  }
}

// A caller's rectangle far beyond the bitmap costs only the bitmap's part.
TEST(Renderers, TargetRectanglesAreCutToTheBitmap) {
  Dib target(4, 4, BMF_8BPP), source(4, 4, BMF_8BPP);
  for (LONG y = 0; y < 4; ++y) std::memset(source.row(y), 0x30 + y, 4);
  // The width, 0xBFFFFFFF, does not fit a signed 32-bit number, so the cut must not depend on
  // computing right - left as a LONG.
  RECTL huge{-0x40000000, -0x40000000, 0x7FFFFFFF, 0x7FFFFFFF};
  // The source starts one column further right than the target relative to the rectangle's corner,
  // so target x reads source x + 1 after both are cut.
  POINTL from{-0x40000000 + 1, -0x40000000};
  ASSERT_TRUE(EngCopyBits(target.surface(), source.surface(), nullptr, nullptr, &huge, &from));
  EXPECT_EQ(target.row(2)[1], 0x32);  // source (2, 2)
  EXPECT_EQ(target.row(2)[3], 0);     // its source (4, 2) lies outside
  BLENDOBJ blend{{AC_SRC_OVER, 0, 255, 0}};
  RECTL whole{0, 0, 4, 4};
  // Here the 4 by 4 source is stretched over the huge rectangle; only the call's success is
  // checked, not the pixels.
  ASSERT_TRUE(EngAlphaBlend(target.surface(), source.surface(), nullptr, nullptr, &huge, &whole, &blend));
}

TEST(Renderers, IndexedSourcesGoThroughTheTranslationFirstPixelInTheTopBits) {
  struct Case {
    ULONG format;
    BYTE first;  // the source's first byte
    std::array<ULONG, 2> expected;  // its first two pixels, translated
  };
  // In the 1 bpp case 0x80 gives index 1 and then 0, in the 4 bpp case 0x3C gives 3 and then 0xC.
  // At 8 bpp the second pixel is the next byte, which the test leaves at zero, hence 0xA0.
  const Case cases[] = {{BMF_1BPP, 0x80, {0xB1, 0xA0}}, {BMF_4BPP, 0x3C, {0xA3, 0xAC}}, {BMF_8BPP, 0x07, {0xA7, 0xA0}}};
  std::vector<ULONG> table(256);
  for (ULONG i = 0; i < 256; ++i) table[i] = 0xA0 + i;
  // This entry breaks the regular 0xA0 + i sequence, so the 1 bpp case can pass only by a real
  // table lookup.
  table[1] = 0xB1;
  XLATEOBJ xlate{0, XO_TABLE, 0, 0, 256, table.data()};
  for (const Case& c : cases) {
    Dib source(8, 1, c.format), target(2, 1, BMF_32BPP);
    source.row(0)[0] = c.first;
    RECTL rect{0, 0, 2, 1};
    POINTL from{0, 0};
    ASSERT_TRUE(EngCopyBits(target.surface(), source.surface(), nullptr, &xlate, &rect, &from));
    EXPECT_EQ(target.at32(0, 0), c.expected[0]) << c.format;
    EXPECT_EQ(target.at32(1, 0), c.expected[1]) << c.format;
  }
}

TEST(Renderers, GlyphsOfADefaultPlacementStepAlongTheString) {
  struct Case {
    FLONG accel;
    POINTL second;  // where the second glyph's pixel lands
  };
  // The positions follow from a first glyph at (3, 5) and an advance of 10: 3 + 10 = 13 across, 5
  // + 10 = 15 down, and 3 - 10 = -7 or 5 - 10 = -5 when reversed.
  const Case cases[] = {{SO_HORIZONTAL, {13, 5}}, {SO_VERTICAL, {3, 15}}, {SO_HORIZONTAL | SO_REVERSED, {-7, 5}},
                        {SO_VERTICAL | SO_REVERSED, {3, -5}}};
  for (const Case& c : cases) {
    Dib target(32, 32, BMF_32BPP);
    std::array<BYTE, sizeof(GLYPHBITS)> bits{};
    auto* glyph = reinterpret_cast<GLYPHBITS*>(bits.data());
    glyph->sizlBitmap = SIZEL{1, 1};
    glyph->aj[0] = 0x80;
    GLYPHDEF def{};
    def.pgb = glyph;
    // The first glyph at (3, 5) pushed to (23, 15) so that every step lands inside.
    const POINTL start{c.second.x < 0 ? 23 : 3, c.second.y < 0 ? 15 : 5};
    // The second glyph's own position is (0, 0) and must be ignored: with default placement it
    // follows from the first glyph and the advance.
    qlp::GlyphString string({GLYPHPOS{0, &def, start}, GLYPHPOS{0, &def, POINTL{0, 0}}},
                            c.accel | SO_FLAG_DEFAULT_PLACEMENT, 10, RECTL{0, 0, 32, 32}, true);
    qlp::Brush fore(0x123456);
    POINTL origin{0, 0};
    ASSERT_TRUE(EngTextOut(target.surface(), string.object(), nullptr, nullptr, nullptr, nullptr, fore.object(),
                           nullptr, &origin, R2_COPYPEN));
    // The expected pixel shifts by the same amount as the start, 20 across or 10 down, so -7
    // becomes 13 and -5 becomes 5.
    const LONG x = c.second.x < 0 ? c.second.x + 20 : c.second.x, y = c.second.y < 0 ? c.second.y + 10 : c.second.y;
    EXPECT_EQ(target.at32(start.x, start.y), 0x123456u) << c.accel;
    EXPECT_EQ(target.at32(x, y), 0x123456u) << c.accel;
  }
}

TEST(Renderers, SubpathsContinueFromTheLastPointAndCloseWithoutTheirLastPixel) {
  Dib target(16, 16, BMF_8BPP);
  // Path coordinates are in sixteenths of a pixel, hence the factor 16. The second run has no
  // PD_BEGINSUBPATH, so it draws from (10, 2) to (10, 8), and closing the figure adds the line
  // back to (2, 2).
  qlp::Path path({qlp::PathRun{PD_BEGINSUBPATH, {{2 * 16, 2 * 16}, {10 * 16, 2 * 16}}},
                  qlp::PathRun{PD_ENDSUBPATH | PD_CLOSEFIGURE, {{10 * 16, 8 * 16}}}});
  qlp::Brush pen(0x5);
  POINTL origin{0, 0};
  ASSERT_TRUE(EngStrokePath(target.surface(), path.object(), nullptr, nullptr, pen.object(), &origin, nullptr,
                            R2_COPYPEN));
  EXPECT_EQ(target.row(2)[2], 5);   // the first point
  EXPECT_EQ(target.row(2)[10], 5);  // the corner, drawn by the continuing run
  EXPECT_EQ(target.row(5)[10], 5);
  EXPECT_EQ(target.row(8)[10], 5);  // the last point, the closing line's first
  // The closing line falls 6 rows over 8 columns, so halfway between (10, 8) and (2, 2) it passes
  // exactly through (6, 5).
  EXPECT_EQ(target.row(5)[6], 5);   // on the way back
  EXPECT_EQ(target.row(10)[5], 0);  // off the figure
  // A line leaves out its last pixel.
  ASSERT_TRUE(EngLineTo(target.surface(), nullptr, pen.object(), 1, 12, 6, 12, nullptr, R2_COPYPEN));
  EXPECT_EQ(target.row(12)[5], 5);
  EXPECT_EQ(target.row(12)[6], 0);
  // A line from far outside takes only the steps over the bitmap.
  ASSERT_TRUE(EngLineTo(target.surface(), nullptr, pen.object(), -2000000000, 14, 2000000000, 14, nullptr, R2_COPYPEN));
  EXPECT_EQ(target.row(14)[0], 5);
  EXPECT_EQ(target.row(14)[15], 5);
}

TEST(Renderers, TrianglesTakeTheirVerticesColours) {
  Dib target(32, 32, BMF_32BPP);
  // Colour channels are 16 bits wide, and 0xFF00 becomes 0xFF in the 8-bit channel of the target.
  // The vertices are pure red, green and blue.
  TRIVERTEX v[3] = {{2, 2, 0xFF00, 0, 0, 0}, {28, 4, 0, 0xFF00, 0, 0}, {6, 29, 0, 0, 0xFF00, 0}};
  ULONG mesh[3] = {0, 1, 2};
  ASSERT_TRUE(EngGradientFill(target.surface(), nullptr, nullptr, v, 3, mesh, 1, nullptr, nullptr,
                              GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(target.at32(2, 2), 0xFF0000u);
  EXPECT_EQ(target.at32(28, 4), 0x00FF00u);
  EXPECT_EQ(target.at32(6, 29), 0x0000FFu);
  EXPECT_EQ(target.at32(30, 30), 0u);  // outside
}

TEST(Renderers, SurfacesWithoutBitsAreRefusedAndEveryCallIsCounted) {
  HSURF device = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(1), SIZEL{8, 8}, BMF_32BPP);
  SURFOBJ* surface = EngLockSurface(device);
  // The counters are shared by the whole process, so calls made by earlier tests must be cleared
  // before exact counts can be checked.
  qlp::resetRendererCalls();
  qlp::Brush brush(1);
  RECTL rect{0, 0, 4, 4};
  POINTL none{0, 0};
  EXPECT_FALSE(EngBitBlt(surface, nullptr, nullptr, nullptr, nullptr, &rect, &none, &none, brush.object(), &none,
                         0xF0F0));
  EXPECT_FALSE(EngLineTo(surface, nullptr, brush.object(), 0, 0, 3, 3, nullptr, R2_COPYPEN));
  EXPECT_EQ(qlp::rendererCalls(qlp::Renderer::BitBlt), 1u);
  EXPECT_EQ(qlp::rendererCalls(qlp::Renderer::LineTo), 1u);
  // Without an argument the function gives the total, which shows that the two refused calls were
  // counted and nothing else was.
  EXPECT_EQ(qlp::rendererCalls(), 2u);
  EngUnlockSurface(surface);
  EngDeleteSurface(device);
}

}  // namespace
