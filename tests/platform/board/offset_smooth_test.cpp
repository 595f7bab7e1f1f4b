// The board's polygon offset and its smoothed points and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

constexpr std::uint32_t kDepthTest = 0x200;
constexpr std::uint32_t kLess = 1u << 28;
constexpr std::uint32_t kAlways = 7u << 28;
constexpr std::uint32_t kDepthWrite = 0x100000;
constexpr std::uint32_t kOffsetFill = 1u << 16;
constexpr std::uint32_t kOffsetLine = 1u << 17;

EngineStream& quad(EngineStream& s, float z0, float z1) {
  // Over the pixels [8, 40) x [8, 40); z from z0 at x = 8.5 to z1 at 40.5.
  return s.begin(7).vertex(8.5f, 8.5f, z0).vertex(40.5f, 8.5f, z1).vertex(40.5f, 40.5f, z1).vertex(8.5f, 40.5f, z0).end();
}

struct OffsetCase {
  const char* name;
  std::uint32_t vertexMode;
  float units;
  std::uint32_t polygonModes;  // 0xCB0008 bits 31-28
  bool shows;
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class OffsetTest : public DrawingTest, public ::testing::WithParamInterface<OffsetCase> {};

// A quad over an identical one under GL_LESS shows only where the offset
// brings it nearer.
TEST_P(OffsetTest, ACoplanarQuadShowsOnlyWhenOffsetInFront) {
  const OffsetCase& c = GetParam();
  EngineStream s;
  s.word(0xE00404, kDepthTest).word(0xD21120, kAlways | kDepthWrite).word(0xCB0008, c.polygonModes << 28);
  s.colour(1, 0, 0);
  quad(s, 0.5f, 0.5f);
  s.word(0xD21120, kLess | kDepthWrite).floats(0xC80F4C, {0}).floats(0xC80F8C, {c.units}).word(0xCB0018, c.vertexMode).colour(0, 1, 0);
  quad(s, 0.5f, 0.5f);
  draw(s);
  const int j = c.polygonModes == 0 ? 20 : 8;  // inside, or on the bottom edge
  EXPECT_EQ(pixel(20, j), c.shows ? 0x00FF00u : 0xFF0000u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OffsetTest,
    ::testing::Values(OffsetCase{"noOffset", 0, -1, 0, false}, OffsetCase{"fillOffsetNearer", kOffsetFill, -1, 0, true},
                      OffsetCase{"fillOffsetFarther", kOffsetFill, 1, 0, false},
                      OffsetCase{"onlyTheLineOffsetOn", kOffsetLine, -1, 0, false},
                      OffsetCase{"lineModeWithTheLineOffset", kOffsetLine, -1, 0x5, true},
                      OffsetCase{"lineModeWithTheFillOffset", kOffsetFill, -1, 0x5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A sloped polygon: depth = the plane's + factor times its depth slope
// (the length of its depth gradient in depth units per pixel) plus the
// units, within one unit.
struct SlopeCase {
  const char* name;
  double alongX;  // the depth's change per pixel (0 to 1 depth)
  double alongY;
};

void PrintTo(const SlopeCase& c, std::ostream* out) { *out << c.name; }

class OffsetSlopeTest : public DrawingTest, public ::testing::WithParamInterface<SlopeCase> {};

TEST_P(OffsetSlopeTest, TheOffsetScalesTheDepthSlope) {
  const SlopeCase& c = GetParam();
  constexpr double kFactor = 2;
  constexpr double kUnits = 3;
  const auto plane = [&](double x, double y) { return 0.25 + c.alongX * (x - 8.5) + c.alongY * (y - 8.5); };
  EngineStream s;
  s.word(0xE00404, kDepthTest).word(0xD21120, kAlways | kDepthWrite);
  s.floats(0xC80F4C, {static_cast<float>(kFactor)}).floats(0xC80F8C, {static_cast<float>(kUnits)});
  s.word(0xCB0018, kOffsetFill).colour(1, 1, 1).begin(7);
  for (const auto& [x, y] : {std::pair{8.5, 8.5}, {40.5, 8.5}, {40.5, 40.5}, {8.5, 40.5}}) {
    s.vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(plane(x, y)));
  }
  draw(s.end());
  const double slope = std::hypot(c.alongX, c.alongY) * kDepthMax;
  for (const auto& [i, j] : {std::pair{10, 12}, {20, 30}, {35, 20}}) {
    const double want = plane(i + 0.5, j + 0.5) * kDepthMax + kFactor * slope + kUnits;
    EXPECT_NEAR(static_cast<double>(depthStencil(i, j) >> 8), want, 1.0) << i << ", " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(Slopes, OffsetSlopeTest,
                         ::testing::Values(SlopeCase{"alongX", 0.5 / 32, 0}, SlopeCase{"alongY", 0, 0.5 / 32},
                                           SlopeCase{"alongBoth", 0.3 / 32, 0.4 / 32},
                                           SlopeCase{"fallingAlongY", 0, -0.2 / 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// Smoothing: white over black, blended by the source alpha, so each
// pixel shows its coverage.
void smoothSetUp(EngineStream& s, std::uint32_t rasterControl) {
  s.word(0xD21110, 0x245).word(0xE00404, 0x40).word(0xE0040C, rasterControl).colour(1, 1, 1, 1);
}

double grey(std::uint32_t pixel) { return (pixel & 0xFF) / 255.0; }

TEST_F(DrawingTest, ASmoothedLinesEdgePixelsTakeTheirCoverage) {
  EngineStream s;
  smoothSetUp(s, 0x100);
  // Along window y = 20.25: a quarter of row 19 and three quarters of row
  // 20 lie inside the line's width.
  s.begin(1).vertex(5.5f, 20.25f).vertex(40.5f, 20.25f).end();
  draw(s);
  for (int i : {10, 20, 30}) {
    EXPECT_NEAR(grey(pixel(i, 19)), 0.25, 1.0 / 255) << i;
    EXPECT_NEAR(grey(pixel(i, 20)), 0.75, 1.0 / 255) << i;
    EXPECT_EQ(pixel(i, 18), 0u) << i;
    EXPECT_EQ(pixel(i, 21), 0u) << i;
  }
  // The ends: half of the end pixels' columns lie beyond the segment.
  EXPECT_NEAR(grey(pixel(5, 20)), 0.375, 1.0 / 255);
  EXPECT_EQ(pixel(4, 20), 0u);
  EXPECT_EQ(pixel(41, 20), 0u);
}

// A smoothed line whose far end the clipper cannot move (its w is so small
// against the near end's that the end stays 2^186 pixels to the left, where
// a whole position saturates) is drawn from its near end to the window's
// edge along its row, as the plain line of the same ends is.
TEST_F(DrawingTest, ASmoothedLineToAnEndBeyondAnyPositionStillCoversItsRow) {
  const float near = 0x1p114f;
  const float far = 0x1p-122f;
  EngineStream s;
  smoothSetUp(s, 0x100);
  s.begin(1).vertex(31.5f * near, 5.25f * near, 0, near).vertex(-0x1p64f, 5.25f * far, 0, far).end();
  draw(s);
  for (const auto& [i, j] : lit()) EXPECT_TRUE(j == 4 || j == 5) << i << ", " << j;
  for (int i : {2, 10, 20, 29}) EXPECT_NE(pixel(i, 5), 0u) << i;
}

// A smoothed point of a size at a position: each pixel shows its coverage
// of the disc, the area they share (here counted on a grid of 64 x 64
// points a pixel), within what 4 x 4 sub-samples estimate; no pixel
// farther out is drawn.
struct SmoothPointCase {
  const char* name;
  float size;
  float x;
  float y;
};

void PrintTo(const SmoothPointCase& c, std::ostream* out) { *out << c.name; }

class SmoothPointTest : public DrawingTest, public ::testing::WithParamInterface<SmoothPointCase> {};

TEST_P(SmoothPointTest, EachPixelTakesItsCoverageOfTheDisc) {
  const SmoothPointCase& c = GetParam();
  EngineStream s;
  smoothSetUp(s, 0x10000);
  s.floats(0xCC0410, {c.size}).begin(0).vertex(c.x, c.y).end();
  draw(s);
  const double r = c.size / 2.0;
  const int i0 = static_cast<int>(c.x - r) - 1;
  const int i1 = static_cast<int>(c.x + r) + 1;
  const int j0 = static_cast<int>(c.y - r) - 1;
  const int j1 = static_cast<int>(c.y + r) + 1;
  for (const auto& [i, j] : lit()) EXPECT_TRUE(i >= i0 && i <= i1 && j >= j0 && j <= j1) << i << ", " << j;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) {
      constexpr int kGrid = 64;
      int inside = 0;
      for (int b = 0; b < kGrid; ++b) {
        for (int a = 0; a < kGrid; ++a) {
          const double dx = i + (a + 0.5) / kGrid - c.x;
          const double dy = j + (b + 0.5) / kGrid - c.y;
          if (dx * dx + dy * dy <= r * r) ++inside;
        }
      }
      const double area = static_cast<double>(inside) / (kGrid * kGrid);
      EXPECT_NEAR(grey(pixel(i, j)), area, 0.055) << i << ", " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Discs, SmoothPointTest,
                         ::testing::Values(SmoothPointCase{"size2AtAPixelCorner", 2, 20, 30},
                                           SmoothPointCase{"size1AtAPixelCorner", 1, 20, 30},
                                           SmoothPointCase{"size3AtAPixelCentre", 3, 20.5f, 30.5f},
                                           SmoothPointCase{"size2OffCentre", 2, 20.3f, 30.8f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qltest
