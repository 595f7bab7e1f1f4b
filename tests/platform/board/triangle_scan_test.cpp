// The triangle scan's quotient and remainder of an edge's walk, found from
// the doubles' quotient within 2^52 and by a 64-bit division beyond: the
// same as the division's, for quotients that are whole, just below and just
// above a whole number, of either sign, small and large. An edge walked row
// by row bounds each row as its inequality does, and a scan set at a row
// goes on from there as the scan stepped to it does.
#include "board/triangle_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qltest {
namespace {

using qlp::board::ceilDiv;
using qlp::board::Edge;
using qlp::board::edgeOf;
using qlp::board::EdgeWalk;
using qlp::board::floorDiv;
using qlp::board::floorDivRem;
using qlp::board::kSubPixels;
using qlp::board::TriangleScan;

TEST(TriangleScanTest, QuotientAndRemainderAreTheDivisionsAtEveryMagnitude) {
  const std::int64_t divisors[] = {1, 3, 256, 256 * 7, 256 * 2047, (std::int64_t{1} << 40) + 1, std::int64_t{1} << 53};
  const std::int64_t bases[] = {0, 1, 255, 1 << 20, std::int64_t{1} << 43, (std::int64_t{1} << 52) - 3,
                                std::int64_t{1} << 54};
  for (std::int64_t b : divisors) {
    for (std::int64_t base : bases) {
      for (std::int64_t sign : {1, -1}) {
        // Around whole multiples of b, where the doubles' quotient may round
        // to the wrong side.
        for (std::int64_t off = -2; off <= 2; ++off) {
          const std::int64_t a = sign * (base / b * b) + off;
          std::int64_t q = 0;
          std::int64_t r = 0;
          floorDivRem(a, b, q, r);
          EXPECT_EQ(q, floorDiv(a, b)) << a << " / " << b;
          EXPECT_EQ(r, a - floorDiv(a, b) * b) << a << " / " << b;
          EXPECT_TRUE(r >= 0 && r < b) << a << " / " << b;
        }
      }
    }
  }
}

// An edge walked row by row bounds each row's pixels as the edge's
// inequality K i + b(j) > 0 does, solved for the row by division: edges
// steep and shallow, of either direction, horizontal ones, ends on and off
// the pixel grid, walked over rows above, through and below them.
TEST(TriangleScanTest, AnEdgeWalkBoundsEveryRowAsItsInequalityDoes) {
  struct EdgeCase {
    std::int64_t px, py, qx, qy;
  };
  const EdgeCase edges[] = {
      {0, 0, 256 * 10, 256 * 3},   {0, 0, 256 * 3, 256 * 10},   {256 * 10, 256 * 3, 0, 0},
      {517, -300, -2049, 7777},    {-2049, 7777, 517, -300},    {100, 100, 101, 25700},
      {100, 25700, 101, 100},      {0, 128, 256 * 50, 128},     {256 * 50, 128, 0, 128},
      {37, 1000, 37, -1000},       {37, -1000, 37, 1000},       {1, 1, 256 * 2047, 255},
      {256 * 2047, 255, 1, 1},     {-77777, 12345, 99999, 12346}, {5, 3, 255 * 3, 256 * 4 + 1}};
  constexpr std::int64_t kWide = std::int64_t{1} << 30;
  for (const EdgeCase& c : edges) {
    const Edge e = edgeOf(c.px, c.py, c.qx, c.qy);
    const std::int64_t first = std::min(c.py, c.qy) / kSubPixels - 5;
    EdgeWalk walk(e, first);
    for (std::int64_t j = first; j < first + 80; ++j) {
      std::int64_t lo = -kWide;
      std::int64_t hi = kWide;
      walk.narrow(lo, hi);
      const std::int64_t b = e.dx * (kSubPixels * j - e.py) + e.dy * e.px + (e.owns ? 1 : 0);
      const std::int64_t k = -kSubPixels * e.dy;
      std::int64_t wantLo = -kWide;
      std::int64_t wantHi = kWide;
      if (k > 0) wantLo = floorDiv(-b, k) + 1;
      if (k < 0) wantHi = ceilDiv(b, -k) - 1;
      const bool none = k == 0 && b <= 0;
      const std::string where = "edge (" + std::to_string(c.px) + ", " + std::to_string(c.py) + ") -> (" +
                                std::to_string(c.qx) + ", " + std::to_string(c.qy) + "), row " + std::to_string(j);
      if (none) {
        EXPECT_LT(hi, lo) << where;
      } else {
        EXPECT_EQ(lo, wantLo) << where;
        EXPECT_EQ(hi, wantHi) << where;
      }
      walk.next();
    }
  }
}

// A scan set at any of its rows gives that row's pixels and every later
// row's as the scan stepped from its first row does: triangles of either
// turn, corners on pixel centres and between them, horizontal and vertical
// edges, slivers, ones cut by the window's rows and columns on every side,
// ones far from the origin.
TEST(TriangleScanTest, AScanSetAtARowGoesOnAsSteppingDoes) {
  struct TriangleCase {
    const char* name;
    std::int64_t x[3];
    std::int64_t y[3];
    std::int64_t iMin, iMax, jMin, jMax;
  };
  constexpr std::int64_t P = kSubPixels;
  const TriangleCase triangles[] = {
      {"counterClockwise", {P * 2 + 37, P * 60 + 5, P * 20 + 200}, {P * 3 + 11, P * 9 + 128, P * 62 + 99}, 0, 63, 0, 63},
      {"clockwise", {P * 2 + 37, P * 20 + 200, P * 60 + 5}, {P * 3 + 11, P * 62 + 99, P * 9 + 128}, 0, 63, 0, 63},
      {"cornersOnCentres", {P * 4, P * 40, P * 4}, {P * 4, P * 4, P * 40}, 0, 63, 0, 63},
      {"cornersOnCentresTurned", {P * 40, P * 40, P * 4}, {P * 4, P * 40, P * 40}, 0, 63, 0, 63},
      {"horizontalTopAndBottom", {P * 5, P * 50, P * 30}, {P * 10 + 128, P * 10 + 128, P * 50}, 0, 63, 0, 63},
      {"horizontalBottom", {P * 30, P * 5, P * 50}, {P * 8, P * 50, P * 50}, 0, 63, 0, 63},
      {"sliver", {P * 1 + 3, P * 60 + 250, P * 1 + 9}, {P * 1, P * 61, P * 1 + 1}, 0, 63, 0, 63},
      {"tallNarrow", {P * 30 + 100, P * 32 + 20, P * 30 + 180}, {-P * 5, P * 70, P * 69}, 0, 63, 0, 63},
      {"clippedEverySide", {-P * 40 + 7, P * 120 + 3, P * 10 + 99}, {-P * 30, P * 20 + 1, P * 150 + 77}, 3, 50, 7, 44},
      {"clippedRowsOnly", {P * 10, P * 40, P * 25}, {-P * 20, P * 30, P * 90}, -100, 100, 12, 33},
      {"farFromTheOrigin", {P * 100000 + 5, P * 100060, P * 100020 + 77}, {-P * 70000 + 3, -P * 69990, -P * 69940 + 1},
       100000, 100063, -70000, -69937},
  };
  struct Row {
    std::int64_t j, lo, hi;
    bool operator==(const Row&) const = default;
  };
  const auto rest = [](TriangleScan scan) {
    std::vector<Row> rows;
    do {
      rows.push_back({scan.row(), scan.lo(), scan.hi()});
    } while (scan.nextRow());
    return rows;
  };
  for (const TriangleCase& c : triangles) {
    const TriangleScan first(c.x, c.y, c.iMin, c.iMax, c.jMin, c.jMax);
    ASSERT_TRUE(first.covers()) << c.name;
    const std::vector<Row> stepped = rest(first);
    ASSERT_GE(stepped.size(), 10u) << c.name;
    EXPECT_EQ(stepped.back().j, first.lastRow()) << c.name;
    for (std::size_t k = 0; k < stepped.size(); ++k) {
      TriangleScan set(c.x, c.y, c.iMin, c.iMax, c.jMin, c.jMax);
      set.setRow(stepped[k].j);
      EXPECT_TRUE(rest(set) == std::vector<Row>(stepped.begin() + static_cast<std::ptrdiff_t>(k), stepped.end()))
          << c.name << ", set at row " << stepped[k].j;
    }
  }
}

}  // namespace
}  // namespace qltest
