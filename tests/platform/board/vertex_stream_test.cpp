// The vertex stream's short cuts against what they stand for: triangles
// that cover few or no pixel centres, and strips and fans, whose kept
// vertices are not copied from piece to piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

// Each fragment adds 1 to red (blending one and one): a pixel drawn twice
// shows 2.
void addRed(EngineStream& s) { s.word(0xE00404, 0x40).word(0xD21110, 0x200 | 1u << 4 | 1).word(0xEE235C, 0x01000000); }

// A square of window pixels [lo, hi) in both directions cut into small
// triangles on a lattice of `step` pixels starting `offset` from the
// square's corner: vertices on pixel centres, edges through them, and
// triangles that hold no centre at all, each cell cut along its diagonal
// one way or the other.
struct LatticeCase {
  const char* name;
  double step;
  double offset;
  bool otherDiagonal;
};

void PrintTo(const LatticeCase& c, std::ostream* os) { *os << c.name; }

class LatticeTest : public DrawingTest, public ::testing::WithParamInterface<LatticeCase> {};

TEST_P(LatticeTest, SmallTrianglesCoverEachCentreOnceAndCountAsDrawn) {
  const LatticeCase& c = GetParam();
  constexpr double kLo = 8;
  constexpr double kHi = 24;
  EngineStream s;
  addRed(s);
  s.begin(4);
  // The cells' edges: the square's sides and the lattice lines inside it.
  std::vector<double> lines = {kLo};
  for (int k = 0; kLo + c.offset + k * c.step < kHi - 1e-6; ++k) {
    const double at = kLo + c.offset + k * c.step;
    if (at > kLo) lines.push_back(at);
  }
  lines.push_back(kHi);
  std::uint64_t triangles = 0;
  for (std::size_t b = 0; b + 1 < lines.size(); ++b) {
    for (std::size_t a = 0; a + 1 < lines.size(); ++a) {
      const auto x0 = static_cast<float>(lines[a]);
      const auto x1 = static_cast<float>(lines[a + 1]);
      const auto y0 = static_cast<float>(lines[b]);
      const auto y1 = static_cast<float>(lines[b + 1]);
      if (c.otherDiagonal) {
        s.vertex(x0, y0).vertex(x1, y0).vertex(x1, y1).vertex(x0, y0).vertex(x1, y1).vertex(x0, y1);
      } else {
        s.vertex(x0, y0).vertex(x1, y0).vertex(x0, y1).vertex(x1, y0).vertex(x1, y1).vertex(x0, y1);
      }
      triangles += 2;
    }
  }
  board->clearDrawingCounters();
  draw(s.end());
  std::set<std::pair<int, int>> expected;
  for (int j = static_cast<int>(kLo); j < static_cast<int>(kHi); ++j) {
    for (int i = static_cast<int>(kLo); i < static_cast<int>(kHi); ++i) expected.insert({i, j});
  }
  EXPECT_EQ(lit(), expected);
  for (const auto& [i, j] : expected) EXPECT_EQ(pixel(i, j), 0x010000u) << i << ", " << j;
  const DrawingCounters n = board->drawingCounters();
  EXPECT_EQ(n.primitivesDrawn, triangles);
  EXPECT_EQ(n.primitivesDropped, 0u);
  EXPECT_EQ(n.pixelsWritten, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Lattices, LatticeTest,
                         ::testing::Values(LatticeCase{"verticesOnCentres", 0.5, 0.5, false},
                                           LatticeCase{"verticesOnCentresOtherDiagonal", 0.5, 0.5, true},
                                           LatticeCase{"quarterPixels", 0.25, 0.0, false},
                                           LatticeCase{"thirdsBetweenCentres", 1.0 / 3, 0.0, true},
                                           LatticeCase{"wholePixelsThroughCentres", 1.0, 0.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Slivers around one pixel centre, all meeting there: exactly one of them
// owns it; a fan of slivers between centres draws nothing but counts each.
TEST_F(DrawingTest, SliversMeetingAtACentreDrawItOnce) {
  EngineStream s;
  addRed(s);
  s.begin(4);
  constexpr int kSlivers = 24;
  for (int k = 0; k < kSlivers; ++k) {
    const double a0 = 2 * M_PI * k / kSlivers;
    const double a1 = 2 * M_PI * (k + 1) / kSlivers;
    s.vertex(20.5f, 20.5f)
        .vertex(static_cast<float>(20.5 + 0.4 * std::cos(a0)), static_cast<float>(20.5 + 0.4 * std::sin(a0)))
        .vertex(static_cast<float>(20.5 + 0.4 * std::cos(a1)), static_cast<float>(20.5 + 0.4 * std::sin(a1)));
  }
  // Between the centres of row 40: thin triangles along it that reach no
  // centre.
  for (int k = 0; k < 8; ++k) {
    const auto x = static_cast<float>(4 + 5 * k);
    s.vertex(x, 40.6f).vertex(x + 4.9f, 40.6f).vertex(x + 2.0f, 41.4f);
  }
  board->clearDrawingCounters();
  draw(s.end());
  EXPECT_EQ(lit(), (std::set<std::pair<int, int>>{{20, 20}}));
  EXPECT_EQ(pixel(20, 20), 0x010000u);
  const DrawingCounters n = board->drawingCounters();
  EXPECT_EQ(n.primitivesDrawn, kSlivers + 8u);
  EXPECT_EQ(n.pixelsWritten, 1u);
}

}  // namespace
}  // namespace qltest
