// The board's 3D engine: assembly, clipping, rasterization and the fragment
// side, from kicked command streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;
using Pixels = std::set<std::pair<int, int>>;

// A position in window coordinates, y upwards. The tests work out the expected pixels in double,
// while the vertices are sent to the engine as floats, so shapes keep to coordinates a float holds
// exactly wherever an edge meets pixel centres.
struct Point2 {
  double x;
  double y;
};

// GL's rule for a polygon's pixels, for the shapes of these tests (no pixel
// centre lies on an edge): the centres inside the convex polygon.
Pixels polygonPixels(const std::vector<Point2>& p) {
  Pixels out;
  // The range is the window with the same margin of 8 that lit() scans (kSize + 8 = 72). A pixel
  // drawn just outside the window therefore makes the two sets differ, while a wrong range here
  // would fail shapes that are drawn correctly.
  for (int j = -8; j < 72; ++j) {
    for (int i = -8; i < 72; ++i) {
      const double x = i + 0.5;
      const double y = j + 0.5;
      int positive = 0;
      int negative = 0;
      for (std::size_t k = 0; k < p.size(); ++k) {
        const Point2& a = p[k];
        const Point2& b = p[(k + 1) % p.size()];
        // Positive when the centre lies to the left of the edge from a to b. For a = (0, 0), b =
        // (10, 0) and the centre (0.5, 0.5) it is 10 x 0.5 - 0 x 0.5 = 5.
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        // A zero would fall into the negative count below and settle the pixel by accident. Shapes
        // with edges through centres need ownedPixels instead, which knows which edge owns a
        // centre.
        EXPECT_NE(cross, 0.0) << "a pixel centre on an edge: " << i << ", " << j;
        (cross > 0 ? positive : negative) += 1;
      }
      // A centre inside a convex polygon is on the same side of every edge, left of them for a
      // counter-clockwise outline and right for a clockwise one, so either winding is accepted. A
      // concave outline would lose pixels here.
      if (positive == static_cast<int>(p.size()) || negative == static_cast<int>(p.size())) out.insert({i, j});
    }
  }
  return out;
}

// Narrows an expected set to what a clip, stipple or mask should leave. The predicate is a plain
// function pointer, so the lambdas passed to it cannot capture; their bounds have to be written as
// constants.
Pixels only(const Pixels& in, bool (*keep)(int, int)) {
  Pixels out;
  for (const auto& [i, j] : in) {
    if (keep(i, j)) out.insert({i, j});
  }
  return out;
}

// Counter-clockwise with y upwards, which the culling cases depend on. It lies wholly inside the
// 64 x 64 window, so nothing is clipped until a test adds a bound, and its coordinates are
// eighths, which floats hold exactly.
const std::vector<Point2> kTriangle = {{3.25, 2.75}, {60.125, 10.375}, {20.625, 58.875}};

// Appends one complete triangle (code 4) at a constant z and hands back the same stream, so that a
// call can be nested in draw(). The colour and the modes must already be in the stream or in the
// engine.
EngineStream& triangle(EngineStream& s, const std::vector<Point2>& p, float z = 0.5f) {
  s.begin(4);
  for (const Point2& v : p) s.vertex(static_cast<float>(v.x), static_cast<float>(v.y), z);
  return s.end();
}

// ---- Assembly ----

struct AssemblyCase {
  const char* name;
  // The word given to begin. Codes 0 to 9 follow the order of GL's primitive constants, points to
  // polygon; 10 lies past the end and must draw nothing.
  std::uint32_t code;
  unsigned vertices;
  std::uint64_t drawn;
  // Pieces the engine began and could not finish, such as the seventh vertex of a list of
  // triangles. The circle lies inside the window, so clipping adds nothing to this count.
  std::uint64_t dropped;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure, where it would otherwise dump the bytes of the struct. The other case types below have
// one for the same reason.
void PrintTo(const AssemblyCase& c, std::ostream* out) { *out << c.name; }

class AssemblyTest : public DrawingTest, public ::testing::WithParamInterface<AssemblyCase> {};

TEST_P(AssemblyTest, CodesAndVertexCountsMakeGlsPrimitives) {
  const AssemblyCase& c = GetParam();
  // Vertices on a circle, so that every piece has an area and a length.
  EngineStream s;
  s.colour(1, 1, 1).begin(c.code);
  for (unsigned k = 0; k < c.vertices; ++k) {
    // The angle steps evenly round a circle of radius 25 about (32.25, 32.25), so positions run
    // from 7.25 to 57.25, inside the window. The count is a divisor here, so a case needs at least
    // one vertex.
    const double a = 2 * M_PI * k / c.vertices;
    s.vertex(static_cast<float>(32.25 + 25 * std::cos(a)), static_cast<float>(32.25 + 25 * std::sin(a)));
  }
  s.end();
  // The counters run on from earlier drawing, so they are cleared after the stream is built and
  // before it is kicked.
  board->clearDrawingCounters();
  draw(s);
  const DrawingCounters n = board->drawingCounters();
  EXPECT_EQ(n.vertices, c.vertices);
  EXPECT_EQ(n.primitivesDrawn, c.drawn);
  EXPECT_EQ(n.primitivesDropped, c.dropped);
  // Compares two truths: pixels appear exactly when a piece was drawn. A code that counted
  // primitives without filling them, or filled pixels without counting, fails here.
  EXPECT_EQ(n.pixelsWritten > 0, c.drawn > 0);
}

// The counts follow GL's assembly. A loop of 5 has 5 lines because the last closes it, and a strip
// of 5 has 4. Six vertices make 6 - 2 = 4 triangles as a strip or fan, but one polygon. Ten make 2
// quads and leave 2 vertices over, one dropped piece; 8 make (8 - 2) / 2 = 3 quads in a strip, and
// a seventh without its partner is dropped. Code 10 counts its 4 vertices and neither draws nor
// drops anything.
INSTANTIATE_TEST_SUITE_P(
    Codes, AssemblyTest,
    ::testing::Values(AssemblyCase{"points", 0, 5, 5, 0}, AssemblyCase{"lines", 1, 5, 2, 1},
                      AssemblyCase{"lineLoop", 2, 5, 5, 0}, AssemblyCase{"lineLoopOfOne", 2, 1, 0, 1},
                      AssemblyCase{"lineStrip", 3, 5, 4, 0}, AssemblyCase{"lineStripOfOne", 3, 1, 0, 1},
                      AssemblyCase{"triangles", 4, 7, 2, 1}, AssemblyCase{"triangleStrip", 5, 6, 4, 0},
                      AssemblyCase{"triangleStripOfTwo", 5, 2, 0, 1}, AssemblyCase{"triangleFan", 6, 6, 4, 0},
                      AssemblyCase{"quads", 7, 10, 2, 1}, AssemblyCase{"quadStrip", 8, 8, 3, 0},
                      AssemblyCase{"quadStripOdd", 8, 7, 2, 1}, AssemblyCase{"polygon", 9, 6, 1, 0},
                      AssemblyCase{"polygonOfTwo", 9, 2, 0, 1}, AssemblyCase{"notAPrimitive", 10, 4, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// None of the first two begins is ended, so this covers what a begin does to a primitive still
// open: the pieces already complete stand, the unfinished one is dropped, and assembly starts from
// nothing.
TEST_F(DrawingTest, BeginInsideAnOpenPrimitiveStartsAgainAndVerticesOutsideDrawNothing) {
  EngineStream s;
  s.colour(1, 1, 1).vertex(5, 5).vertex(40, 5).vertex(5, 40);  // outside any begin
  s.begin(4).vertex(5, 5).vertex(40, 5);                        // two of three
  s.begin(5).vertex(70, 70).vertex(71, 80).vertex(80, 70);      // a whole strip, outside the window
  s.vertex(81, 80);
  triangle(s, kTriangle);  // begins again
  board->clearDrawingCounters();
  draw(s);
  const DrawingCounters n = board->drawingCounters();
  // Two vertices of the abandoned triangle, four of the strip and three of the last triangle. The
  // three sent before any begin are not counted.
  EXPECT_EQ(n.vertices, 9u);
  EXPECT_EQ(n.primitivesDrawn, 1u);
  // The two triangles the clip took away and the incomplete one; the
  // strip's last two vertices were no piece begun.
  EXPECT_EQ(n.primitivesDropped, 3u);
  EXPECT_EQ(lit(), polygonPixels(kTriangle));
}

// ---- Geometry ----

TEST_F(DrawingTest, ATrianglesPixelsAreTheCentresInsideIt) {
  EngineStream s;
  s.colour(1, 0.5f, 0);
  draw(triangle(s, kTriangle));
  const Pixels expected = polygonPixels(kTriangle);
  EXPECT_EQ(lit(), expected);
  // Green 0.5 x 255 = 127.5 rounds up to 0x80. The centre (20.5, 20.5) is well inside the
  // triangle, so the value does not hang on coverage at an edge.
  EXPECT_EQ(pixel(20, 20), 0xFF8000u);
  // Equal counts show that no pixel was written twice, which the set of lit pixels cannot tell.
  EXPECT_EQ(board->drawingCounters().pixelsWritten, expected.size());
}

// The centres a triangle covers by GL's rule with the board's tie-break:
// inside every edge of the counter-clockwise triangle, or on an edge that
// owns its centres (one going down, or a horizontal one going left).
// Positions are multiples of 1/64, so every product here is exact.
Pixels ownedPixels(std::array<Point2, 3> p, int i0, int j0, int i1, int j1) {
  // Twice the signed area of a, b and the point, positive to the left of a to b. The three values
  // of one centre add up to twice the triangle's area.
  const auto cross = [](const Point2& a, const Point2& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
  };
  // Brings the corners into counter-clockwise order, so that inside means positive for the three
  // edges and the ownership rule sees each edge in one fixed direction. A triangle of no area
  // covers nothing: its three values add up to 0, and its edges cannot all go down or left.
  if (cross(p[0], p[1], p[2].x, p[2].y) < 0) std::swap(p[1], p[2]);
  Pixels out;
  for (int j = j0; j < j1; ++j) {
    for (int i = i0; i < i1; ++i) {
      bool in = true;
      for (std::size_t k = 0; k < 3; ++k) {
        const Point2& a = p[k];
        const Point2& b = p[(k + 1) % 3];
        const double e = cross(a, b, i + 0.5, j + 0.5);
        // Two triangles that share an edge walk it in opposite directions, so exactly one owns the
        // centres on it. In the first shape of the test below the left edge goes down and owns
        // column 0, while the bottom edge goes right and does not own row 0: pixel (0, 1) is in
        // and (0, 0) is out.
        const bool owns = b.y < a.y || (b.y == a.y && b.x < a.x);
        in = in && (e > 0 || (e == 0 && owns));
      }
      if (in) out.insert({i, j});
    }
  }
  return out;
}

// The expected pixels come from exact arithmetic on the 1/64 grid, so a difference points at the
// engine's edge stepping and not at rounding in the test.
TEST_F(DrawingTest, TrianglesCoverTheCentresInsideAndOnTheEdgesTheyOwnAtEverySlope) {
  // Shapes with edges through centres, horizontal and vertical edges, long
  // slivers and tall ones, then random ones on the 1/64 grid (mostly edges
  // of slopes that step unevenly from row to row).
  std::vector<std::array<Point2, 3>> shapes = {
      {{{0.5, 0.5}, {63.5, 0.5}, {0.5, 63.5}}},
      {{{63.5, 63.5}, {0.5, 63.5}, {63.5, 0.5}}},
      {{{10.5, 2}, {10.5, 60}, {40, 31}}},
      {{{2, 30.5}, {62, 30.5}, {31, 31}}},
      {{{1.015625, 0.25}, {62.984375, 63.75}, {1.03125, 0.5}}},
      {{{31.5, 0.015625}, {32.5, 63.984375}, {31.515625, 63.984375}}},
      {{{0.5, 20.5}, {63.5, 21.5}, {0.5, 21.5}}},
  };
  // The fixed seed gives the same shapes on each run with the same standard library, so a failure
  // can be repeated; the message prints the three corners.
  std::mt19937 random(7);
  // Grid values 0 to 4095 become 0 to 63.984375 after the division by 64, so the random corners
  // stay inside the window and the clip does not take part.
  std::uniform_int_distribution<int> grid(0, 64 * 64 - 1);
  for (int n = 0; n < 120; ++n) {
    std::array<Point2, 3> t;
    for (Point2& v : t) v = {grid(random) / 64.0, grid(random) / 64.0};
    shapes.push_back(t);
  }
  for (const auto& t : shapes) {
    // lit() sees whatever earlier shapes left, so the window is cleared for each one. The margin
    // is not cleared: a pixel spilled there would also fail the shapes after it.
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) setPixel(i, j, 0);
    }
    EngineStream s;
    s.colour(1, 1, 1).begin(4);
    for (const Point2& v : t) s.vertex(static_cast<float>(v.x), static_cast<float>(v.y), 0.5f);
    draw(s.end());
    // The expected set covers the window alone and lit() the margin too, so any pixel outside the
    // window is an error.
    EXPECT_EQ(lit(), ownedPixels(t, 0, 0, 64, 64))
        << "(" << t[0].x << ", " << t[0].y << ") (" << t[1].x << ", " << t[1].y << ") (" << t[2].x << ", " << t[2].y << ")";
  }
}

// Declared ahead because BoundCase names it in a function pointer, while the class itself needs
// the complete BoundCase as its parameter type.
class BoundTest;

struct BoundCase {
  const char* name;
  // Sets the bound in one of two ways: by adding words to the stream that will draw, or by writing
  // the board at once, as the clip window case does. Both take effect before the triangle, which
  // is kicked later.
  void (*setUp)(BoundTest&, EngineStream&);
  // The bound as a test on window pixels (i, j), applied to the triangle's full set.
  bool (*inside)(int, int);
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

// The using declaration makes the fixture's protected clipWindow public here, because the case
// lambdas are not members and could not call it otherwise.
class BoundTest : public DrawingTest, public ::testing::WithParamInterface<BoundCase> {
 public:
  using DrawingTest::clipWindow;
};

TEST_P(BoundTest, PixelsOnlyInsideTheBound) {
  EngineStream s;
  GetParam().setUp(*this, s);
  s.colour(1, 1, 1);
  // The depth is x / 64.
  s.begin(4);
  // A z that varies across the triangle lets the depth range act as a bound in x. Corners run from
  // x = 3.25 to 60.125, so z stays between 0 and 1 and the full range clips nothing.
  for (const Point2& v : kTriangle) s.vertex(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.x / 64));
  s.end();
  draw(s);
  EXPECT_EQ(lit(), only(polygonPixels(kTriangle), GetParam().inside));
}

// Viewport limits are in device units, X = x - 0.5 and Y = 0.5 - y. A left limit of 9.5 is x = 10,
// so column 10 is the first; a right limit of 30.5 is x = 31, so column 30 is the last. With Y
// turned over, -11.5 is y = 12 and bounds the bottom, and -40.5 is y = 41 and bounds the top.
INSTANTIATE_TEST_SUITE_P(
    Bounds, BoundTest,
    ::testing::Values(
        BoundCase{"left", [](BoundTest&, EngineStream& s) { s.viewport(9.5f, 63.5f, -63.5f, 0.5f); },
                  [](int i, int) { return i >= 10; }},
        BoundCase{"right", [](BoundTest&, EngineStream& s) { s.viewport(-0.5f, 30.5f, -63.5f, 0.5f); },
                  [](int i, int) { return i <= 30; }},
        BoundCase{"bottom", [](BoundTest&, EngineStream& s) { s.viewport(-0.5f, 63.5f, -63.5f, -11.5f); },
                  [](int, int j) { return j >= 12; }},
        BoundCase{"top", [](BoundTest&, EngineStream& s) { s.viewport(-0.5f, 63.5f, -40.5f, 0.5f); },
                  [](int, int j) { return j <= 40; }},
        // The depth passes 0.25 and 0.75 at x = 16 and 48.
        BoundCase{"depth", [](BoundTest&, EngineStream& s) { s.depthRange(0.25f * DrawingTest::kDepthMax, 0.75f * DrawingTest::kDepthMax); },
                  [](int i, int) { return i >= 16 && i < 48; }},
        BoundCase{"userPlane",
                  [](BoundTest&, EngineStream& s) {
                    // X + Y - 0.25 >= 0: i - j >= 0.25.
                    s.floats(0xC80B90, {1, 1, 0, -0.25f}).word(0xCB0018, 1u << 29);
                  },
                  [](int i, int j) { return i > j; }},
        BoundCase{"clipWindow", [](BoundTest& t, EngineStream&) { t.clipWindow(8, 4, 50, 30); },
                  [](int i, int j) { return i >= 8 && i < 50 && j >= 4 && j < 30; }},
        BoundCase{"twoRectangles",
                  [](BoundTest&, EngineStream& s) {
                    // Screen rectangles (right and bottom excluded) over
                    // window pixels [5, 20) x [10, 30) and [25, 60) x [0, 8).
                    auto rect = [](int i0, int j0, int i1, int j1) {
                      // Window rows count upwards and screen rows downwards, so the top comes from
                      // j1 and the bottom from j0. rect(5, 10, 20, 30) gives (105, 270) and (120,
                      // 290): rows 270 to 289 are window rows 29 down to 10.
                      return std::array<std::uint32_t, 2>{
                          static_cast<std::uint32_t>(100 + i0) << 16 | static_cast<std::uint32_t>(299 + 1 - j1),
                          static_cast<std::uint32_t>(100 + i1) << 16 | static_cast<std::uint32_t>(299 + 1 - j0)};
                    };
                    const auto a = rect(5, 10, 20, 30);
                    const auto b = rect(25, 0, 60, 8);
                    // The two rectangles go out as four consecutive words, each pair top left and
                    // then bottom right. A pixel is kept when it lies in either, as the predicate
                    // below says.
                    s.group(0xE00900, {a[0], a[1], b[0], b[1]}).word(0xE0086C, 3);
                  },
                  [](int i, int j) { return (i >= 5 && i < 20 && j >= 10 && j < 30) || (i >= 25 && i < 60 && j < 8); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, DevicePositionsInBothFormsDrawTheMatrixPathsPixels) {
  const Pixels expected = polygonPixels(kTriangle);
  // Device units: X = x - 0.5, Y = 0.5 - y; the four-word form carries them
  // times w.
  for (float w : {0.0f, 2.0f}) {
    // The loop value 0 is a marker for the three-word form and is not sent as a w. The window is
    // cleared so that the second form cannot pass on the pixels of the first.
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) setPixel(i, j, 0);
    }
    EngineStream s;
    // Bit 10 has the engine take positions as device units, without the matrix that layOut loaded.
    s.word(0xCB0008, 1u << 10).colour(1, 1, 1).begin(4);
    for (const Point2& v : kTriangle) {
      const auto x = static_cast<float>(v.x - 0.5);
      const auto y = static_cast<float>(0.5 - v.y);
      if (w == 0.0f) {
        s.vertex(x, y, 100.0f);
      } else {
        // The engine divides by w, so each coordinate is multiplied by it first. With w = 2 the
        // corner (3.25, 2.75) is device (2.75, -2.25) and is sent as (5.5, -4.5).
        s.vertex(x * w, y * w, 100.0f * w, w);
      }
    }
    draw(s.end());
    EXPECT_EQ(lit(), expected) << "w " << w;
  }
}

// With rows downward (bit 0 of 0xA00858 clear) from an origin at the
// window's top row, device Y counts rows down from it, as it does up the
// window's rows from the bottom one with rows upward: both layouts draw the
// same rectangle of positions on the same screen pixels.
TEST_F(DrawingTest, DevicePositionsCountFrameBufferRowsDownFromTheOriginWhicheverWayRowsRun) {
  // The screen row of the window's top: 299 + 1 - 64 = 236.
  constexpr int kTop = kBottom + 1 - kSize;
  // X from 1.5 to 5.5 and Y from 2.5 to 4.5, taken from the origin: screen
  // columns 102 to 105 and rows (origin) + 3 and + 4.
  const auto drawRectangle = [&] {
    EngineStream s;
    s.word(0xCB0008, 1u << 10).colour(1, 1, 1).begin(5);
    // Strip order: both Y values at X = 1.5, then both at 5.5, which gives two triangles that fill
    // the rectangle.
    for (const float x : {1.5f, 5.5f}) s.vertex(x, 2.5f, 0.0f).vertex(x, 4.5f, 0.0f);
    draw(s.end());
  };
  struct Layout {
    const char* name;
    std::uint32_t writeControl;
    // The screen row of the origin. The second layout puts it 10 rows below the window's top, so
    // that the rectangle, which lies below its origin, still falls inside the window.
    int originRow;
  };
  for (const Layout& layout : {Layout{"rows downward", 0, kTop}, Layout{"rows upward", 1, kTop + 10}}) {
    SCOPED_TRACE(layout.name);
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) setPixel(i, j, 0);
    }
    write(reg::kWriteControl, layout.writeControl);
    // Both registers are rewritten per layout, since the values from layOut put the origin on the
    // window's bottom row.
    write(reg::kOrigin, static_cast<std::uint32_t>(layout.originRow) << 16 | kLeft);
    drawRectangle();
    Pixels expected;
    for (int row = layout.originRow + 3; row <= layout.originRow + 4; ++row) {
      // Turns a screen row into a window row. With the origin at 236 rows 239 and 240 are j = 60
      // and 59; with it at 246 rows 249 and 250 are j = 50 and 49.
      for (int i = 2; i <= 5; ++i) expected.insert({i, kBottom - row});
    }
    EXPECT_EQ(lit(), expected);
  }
}

struct CullCase {
  const char* name;
  // As the cases use it: bit 25 culls front faces, bit 26 back faces, and bit 27 makes the
  // clockwise face the front one. With none of them set both windings are drawn.
  std::uint32_t geometryMode;
  bool counterClockwise;
  bool drawn;
};

void PrintTo(const CullCase& c, std::ostream* out) { *out << c.name; }

class CullTest : public DrawingTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(CullTest, FacesAreCulledByTheirWindingInTheWindow) {
  const CullCase& c = GetParam();
  std::vector<Point2> p = kTriangle;
  // Exchanging two corners reverses the winding and keeps the shape, so a case that draws nothing
  // does so through culling and not through coverage.
  if (!c.counterClockwise) std::swap(p[1], p[2]);
  EngineStream s;
  s.word(0xCB0008, c.geometryMode).colour(1, 1, 1);
  board->clearDrawingCounters();
  draw(triangle(s, p));
  EXPECT_EQ(lit().empty(), !c.drawn);
  // A culled triangle is counted as dropped, like one the clip takes away.
  EXPECT_EQ(board->drawingCounters().primitivesDropped, c.drawn ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, CullTest,
    ::testing::Values(CullCase{"noCulling", 0, false, true}, CullCase{"backKeepsFront", 1u << 26, true, true},
                      CullCase{"backCullsClockwise", 1u << 26, false, false},
                      CullCase{"frontCullsCounterClockwise", 1u << 25, true, false},
                      CullCase{"clockwiseFront", 1u << 25 | 1u << 27, false, false},
                      CullCase{"clockwiseFrontKeepsTheOther", 1u << 25 | 1u << 27, true, true},
                      CullCase{"both", 3u << 25, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, LineModeDrawsTheFlaggedEdgesAndPointModeTheirFirstVertices) {
  // A quad whose edge from its second vertex is no boundary; both faces in
  // line mode.
  const auto quad = [](EngineStream& s) {
    // An edge takes the flag current at the vertex it starts from. The flag is off just for the
    // second vertex, so the edge from (50.25, 10.25) up to (50.25, 50.25) is no boundary.
    s.begin(7).edgeFlag(true).vertex(10.25f, 10.25f).edgeFlag(false).vertex(50.25f, 10.25f).edgeFlag(true);
    s.vertex(50.25f, 50.25f).vertex(10.25f, 50.25f).end();
  };
  EngineStream lines;
  // 0x5 is the bit pair 01 twice, line mode for both faces; the 0xA further down is 10 twice, for
  // points.
  lines.word(0xCB0008, 0x5u << 28).colour(1, 1, 1);
  quad(lines);
  draw(lines);
  const Pixels drawn = lit();
  // Rows 12 to 48 keep clear of the corners, where the horizontal edges also light pixels in
  // columns 10 and 50.
  for (int j = 12; j < 49; ++j) {
    EXPECT_EQ(drawn.count({50, j}), 0u) << j;  // the edge without the flag
    EXPECT_EQ(drawn.count({10, j}), 1u) << j;
    EXPECT_EQ(drawn.count({30, j}), 0u) << j;  // the inside
  }
  for (int i = 12; i < 49; ++i) EXPECT_EQ(drawn.count({i, 10}) + drawn.count({i, 50}), 2u) << i;

  // Clears exactly the line pixels, so that what is lit next belongs to point mode. The second
  // stream sends no colour and draws with the white still current in the engine.
  for (const auto& [i, j] : drawn) setPixel(i, j, 0);
  EngineStream points;
  points.word(0xCB0008, 0xAu << 28);
  quad(points);
  draw(points);
  // Points appear at the first vertices of the three flagged edges. The second vertex, at pixel
  // (50, 10), starts the unflagged edge and shows none.
  EXPECT_EQ(lit(), (Pixels{{10, 10}, {50, 50}, {10, 50}}));
}

struct PointCase {
  float size;
  // Lowest column of the expected square; j0 is its lowest row and n its side in pixels.
  int i0;
  int j0;
  int n;
};

void PrintTo(const PointCase& c, std::ostream* out) { *out << "size " << c.size; }

class PointTest : public DrawingTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(PointTest, AliasedPointsAreSquaresAroundTheirCentres) {
  const PointCase& c = GetParam();
  EngineStream s;
  s.floats(0xCC0410, {c.size}).colour(1, 1, 1).begin(0).vertex(20.25f, 20.75f).end();
  draw(s);
  Pixels expected;
  for (int j = c.j0; j < c.j0 + c.n; ++j) {
    for (int i = c.i0; i < c.i0 + c.n; ++i) expected.insert({i, j});
  }
  EXPECT_EQ(lit(), expected);
}

// At (20.25, 20.75) an odd size centres on the middle of pixel (20, 20), so size 3 covers 19 to 21
// both ways. An even size centres on the nearest pixel corner, (20, 21), so size 2 covers columns
// 19 and 20 and rows 20 and 21. Size 0 draws as size 1.
INSTANTIATE_TEST_SUITE_P(Sizes, PointTest,
                         ::testing::Values(PointCase{1.0f, 20, 20, 1}, PointCase{2.0f, 19, 20, 2},
                                           PointCase{3.0f, 19, 19, 3}, PointCase{0.0f, 20, 20, 1}));

struct LineCase {
  const char* name;
  Point2 from;
  Point2 to;
  float width;
  Pixels (*expected)();
};

// A filled block of pixels with both ends included, unlike clipWindow, whose upper ends are
// excluded.
Pixels run(int i0, int i1, int j0, int j1) {
  Pixels out;
  for (int j = j0; j <= j1; ++j) {
    for (int i = i0; i <= i1; ++i) out.insert({i, j});
  }
  return out;
}

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineTest : public DrawingTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, DiamondExitLinesTakeTheFirstPixelNotTheLast) {
  const LineCase& c = GetParam();
  EngineStream s;
  s.floats(0xCC0418, {c.width}).colour(1, 1, 1).begin(1);
  s.vertex(static_cast<float>(c.from.x), static_cast<float>(c.from.y));
  s.vertex(static_cast<float>(c.to.x), static_cast<float>(c.to.y)).end();
  draw(s);
  EXPECT_EQ(lit(), c.expected());
}

// The pixel a line ends in is left out, so direction matters: from 2.5 to 12.5 columns 2 to 11 are
// lit, and backwards 12 to 3. Width 3 adds one pixel on either side across the major axis. A line
// that stays inside pixel (5, 5) draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(LineCase{"xMajor", {2.5, 5.5}, {12.5, 5.5}, 1, [] { return run(2, 11, 5, 5); }},
                      LineCase{"xMajorBackwards", {12.5, 5.5}, {2.5, 5.5}, 1, [] { return run(3, 12, 5, 5); }},
                      LineCase{"xMajorWide", {2.5, 5.5}, {12.5, 5.5}, 3, [] { return run(2, 11, 4, 6); }},
                      LineCase{"yMajor", {5.5, 2.5}, {5.5, 12.5}, 1, [] { return run(5, 5, 2, 11); }},
                      LineCase{"yMajorWide", {5.5, 2.5}, {5.5, 12.5}, 3, [] { return run(4, 6, 2, 11); }},
                      LineCase{"sloped",
                               {2.5, 2.25},
                               {12.5, 7.25},
                               1,
                               [] {
                                 Pixels out;
                                 for (int i = 2; i <= 11; ++i) {
                                   // At column centre i + 0.5 the line is at y = 2.25 + (i - 2) /
                                   // 2, and the lit row is its floor. The term 1.75 + 0.5 is that
                                   // 2.25. Columns 2 and 3 give row 2, column 4 gives 3.25 and so
                                   // row 3.
                                   out.insert({i, static_cast<int>(std::floor(1.75 + (i - 2) / 2.0 + 0.5))});
                                 }
                                 return out;
                               }},
                      LineCase{"inOnePixel", {5.25, 5.25}, {5.75, 5.25}, 1, [] { return Pixels{}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, ALineWhoseFarEndTheClipperCannotMoveStopsAtTheWindow) {
  // The far end's w is so small against the near end's that the cut rounds
  // to the end itself: the end stays 2^186 pixels to the left, beyond any
  // integer position. The line still runs from its near end to the window's
  // edge. (Its first pixel, where the perspective divisor along the line
  // meets the far end's, may be lost to rounding.)
  const float near = 0x1p114f;
  const float far = 0x1p-122f;
  EngineStream s;
  s.colour(1, 1, 1).begin(1);
  // Positions are sent times w, so the near end is (31.5, 5.5) after the division. The far end's x
  // is -2^64 / 2^-122 = -2^186, at the same height.
  s.vertex(31.5f * near, 5.5f * near, 0, near).vertex(-0x1p64f, 5.5f * far, 0, far).end();
  draw(s);
  const Pixels drawn = lit();
  const Pixels whole = run(0, 31, 5, 5);
  const Pixels most = run(0, 30, 5, 5);
  // Two bounds instead of one exact set: nothing outside columns 0 to 31 of row 5, and at least
  // columns 0 to 30. std::includes needs sorted ranges, which the sets provide.
  EXPECT_TRUE(std::includes(whole.begin(), whole.end(), drawn.begin(), drawn.end()));
  EXPECT_TRUE(std::includes(drawn.begin(), drawn.end(), most.begin(), most.end()));
}

// The columns of a horizontal line at j = 5 from x = 0.5 that are lit.
std::vector<int> columns(const Pixels& p) {
  // The set is ordered by column first, so the result comes out ascending and can be compared
  // directly with the list from stippled.
  std::vector<int> out;
  for (const auto& [i, j] : p) {
    if (j == 5) out.push_back(i);
  }
  return out;
}

// Columns whose pattern bit is set, lowest bit first, each bit held for `repeat` pixels and the
// pattern starting over after 16 bits. For 0x000F with repeat 2, counters 0 to 7 use bits 0 to 3
// and are lit, 8 to 31 are dark, and 32 / 2 % 16 = 0 lights 32 to 39 again.
std::vector<int> stippled(std::uint32_t pattern, int repeat, int from, int to, int counter = 0) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i, ++counter) {
    if ((pattern >> (counter / repeat % 16) & 1) != 0) out.push_back(i);
  }
  return out;
}

TEST_F(DrawingTest, LineStippleRunsAlongStripsAndStartsAgainWhereTold) {
  struct Case {
    const char* name;
    std::uint32_t code;
    std::uint32_t control;  // 0xE0040C
    std::uint32_t stipple;  // 0xD01200
    std::vector<int> expected;
  };
  // The pattern restarts at column 20: lit are 0 to 7, 16 to 19, 20 to 27 and 36 to 39. Carried on
  // without a restart it would be 0 to 7, 16 to 23 and 32 to 39, so the cases can tell the two
  // apart.
  const std::vector<int> perSegment = [] {
    std::vector<int> v = stippled(0x00FF, 1, 0, 19);
    const std::vector<int> second = stippled(0x00FF, 1, 20, 39);
    v.insert(v.end(), second.begin(), second.end());
    return v;
  }();
  // In the control word 0x400 turns the stipple on and 0x2000 restarts it for each separate line.
  // The stipple word holds the pattern in its low half and the repeat less one above it, so
  // 0x1000F repeats twice. With the stipple off the pattern is ignored and the line is solid.
  const Case cases[] = {
      {"strip", 3, 0x400, 0x00FF, stippled(0x00FF, 1, 0, 39)},
      {"repeat", 3, 0x400, 0x1000F, stippled(0x000F, 2, 0, 39)},
      {"linesPerSegment", 1, 0x2400, 0x00FF, perSegment},
      {"linesCarryOn", 1, 0x400, 0x00FF, stippled(0x00FF, 1, 0, 39)},
      {"off", 3, 0, 0x00FF, stippled(0xFFFF, 1, 0, 39)},
  };
  for (const Case& c : cases) {
    for (int i = -1; i < 42; ++i) setPixel(i, 5, 0);
    EngineStream s;
    s.word(0xE0040C, c.control).word(0xD01200, c.stipple).word(0xE00120, 2).colour(1, 1, 1).begin(c.code);
    if (c.code == 3) {
      s.vertex(0.5f, 5.5f).vertex(20.5f, 5.5f).vertex(40.5f, 5.5f);
    } else {
      // Separate lines need the shared point (20.5, 5.5) twice to cover the same two segments as
      // the strip. Column 40 stays dark in both forms, since a line leaves out its last pixel.
      s.vertex(0.5f, 5.5f).vertex(20.5f, 5.5f).vertex(20.5f, 5.5f).vertex(40.5f, 5.5f);
    }
    draw(s.end());
    EXPECT_EQ(columns(lit()), c.expected) << c.name;
  }
}

TEST_F(DrawingTest, PolygonStippleMasksByWindowPixel) {
  EngineStream s;
  std::vector<std::uint32_t> rows(8);
  // Alternate rows with opposite bits make a checkerboard. Taken as GL does, with the top bit
  // leftmost, row 0 (0xAAAAAAAA) lights column 0 and row 1 (0x55555555) column 1, which is i + j
  // even.
  for (std::uint32_t r = 0; r < 8; ++r) rows[r] = r % 2 == 0 ? 0xAAAAAAAA : 0x55555555;
  // The 32 rows go out as four groups of 8 words, 32 bytes apart. Rows 0 to 7 repeat with period
  // 2, so the same words serve each group.
  for (std::uint32_t g = 0; g < 4; ++g) s.group(0xD01100 + 32 * g, rows);
  s.word(0xE0040C, 0x20).colour(1, 1, 1);
  draw(triangle(s, kTriangle));
  EXPECT_EQ(lit(), only(polygonPixels(kTriangle), [](int i, int j) { return (i + j) % 2 == 0; }));
}

// ---- Fragments ----

struct FragmentCase {
  const char* name;
  // Register and value pairs, sent in this order ahead of the vertex. In the blend word 0xD21110,
  // 0x200 selects blending, the source factor sits at bit 4 and the destination factor in the low
  // four bits; without 0x200 the low bits name a logic operation.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
  std::uint32_t seedPixel;
  // Depth in the upper 24 bits and stencil in the low byte, of which the stencil operations use
  // four bits: an increment stops at 15.
  std::uint32_t seedDepthStencil;
  std::array<float, 4> colour;
  float z;
  std::uint32_t pixel;
  std::uint32_t depthStencil;
  // Whether the fragment gets through the alpha, stencil and depth tests. It is read back from the
  // result register, so a fragment that passes and leaves the pixel unchanged is still told from
  // one that fails.
  bool passes;
  std::uint32_t otherBuffer = 0;  // buffer 1 afterwards
};

constexpr std::uint32_t kHalfDepth = 0x7FFFFF00;  // z 0.5, stencil 0
constexpr std::uint32_t kQuarter = 0x400000;      // round(0.25 x 0xFFFFFF)
// The comparison sits at bit 28, numbered in GL's order from never as 0: less is 1, equal 2,
// greater 4, greater or equal 6 and always 7. The alpha and stencil words use the same numbers at
// bit 16.
constexpr std::uint32_t kLess = 1u << 28;
// Allows depth to be stored. It has an effect just while the depth test is enabled in 0xE00404:
// with the test off, even a comparison of always leaves the old depth.
constexpr std::uint32_t kDepthWrite = 0x100000;

void PrintTo(const FragmentCase& c, std::ostream* out) { *out << c.name; }

class FragmentTest : public DrawingTest, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(FragmentTest, TestsBlendingAndMasksGiveGlsValues) {
  const FragmentCase& c = GetParam();
  // Seeds go straight into the frame buffer and not through the engine, so the masks and tests of
  // the case cannot affect them.
  setPixel(5, 5, c.seedPixel);
  setDepthStencil(5, 5, c.seedDepthStencil);
  EngineStream s;
  for (const auto& [r, v] : c.registers) s.word(r, v);
  s.colour(c.colour[0], c.colour[1], c.colour[2], c.colour[3]).begin(0).vertex(5.5f, 5.5f, c.z).end();
  write(reg::kResultSelect, 0);
  // Clears the result before the draw, so that bit 0 afterwards speaks for this fragment. The
  // stream is already built at this point but nothing of it runs until draw kicks it.
  write(reg::kResult, 0);
  draw(s);
  EXPECT_EQ(pixel(5, 5), c.pixel);
  EXPECT_EQ(depthStencil(5, 5), c.depthStencil);
  // The second buffer is checked in each case, so drawing that strays into it is noticed even when
  // the first holds the right pixel.
  EXPECT_EQ(pixel(5, 5, 1), c.otherBuffer);
  write(reg::kResultSelect, 0);
  EXPECT_EQ(read(reg::kResult) & 1, c.passes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fragments, FragmentTest,
    ::testing::Values(
        FragmentCase{"depthLessPasses", {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}}, 0x111111, kHalfDepth,
                     {1, 0, 0, 1}, 0.25f, 0xFF0000, kQuarter << 8, true},
        FragmentCase{"depthLessFails", {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}}, 0x111111, kHalfDepth,
                     {1, 0, 0, 1}, 0.75f, 0x111111, kHalfDepth, false},
        FragmentCase{"depthWritesOff", {{0xE00404, 0x200}, {0xD21120, kLess}}, 0x111111, kHalfDepth, {1, 0, 0, 1},
                     0.25f, 0xFF0000, kHalfDepth, true},
        FragmentCase{"noDepthWriteWithoutTheTest", {{0xE00404, 0}, {0xD21120, 7u << 28 | kDepthWrite}}, 0x111111,
                     kHalfDepth, {1, 0, 0, 1}, 0.25f, 0xFF0000, kHalfDepth, true},
        FragmentCase{"depthGreaterEqual", {{0xE00404, 0x200}, {0xD21120, 6u << 28 | kDepthWrite}}, 0, kQuarter << 8,
                     {0, 1, 0, 1}, 0.25f, 0x00FF00, kQuarter << 8, true},
        FragmentCase{"stencilEqualIncrements",
                     {{0xE00404, 0x400}, {0xD21120, 0xFF}, {0xD21124, 2u << 16 | 3u << 20 | 0xFF00 | 5}},
                     0, 5, {1, 1, 1, 1}, 0.5f, 0xFFFFFF, 6, true},
        FragmentCase{"stencilIncrementStopsAt15",
                     {{0xE00404, 0x400}, {0xD21120, 0xFF}, {0xD21124, 7u << 16 | 3u << 20 | 0xFF00}}, 0, 15,
                     {1, 1, 1, 1}, 0.5f, 0xFFFFFF, 15, true},
        FragmentCase{"stencilFailInverts",
                     {{0xE00404, 0x400}, {0xD21120, 0xFF}, {0xD21124, 0u << 16 | 5u << 28 | 0xFF00}}, 0x222222, 3,
                     {1, 1, 1, 1}, 0.5f, 0x222222, 12, false},
        FragmentCase{"stencilReplaceTakesTheReferenceInFourBits",
                     {{0xE00404, 0x400}, {0xD21120, 0xFF}, {0xD21124, 7u << 16 | 2u << 20 | 0xFF00 | 0x3C}}, 0, 1,
                     {1, 1, 1, 1}, 0.5f, 0xFFFFFF, 15, true},
        FragmentCase{"stencilDepthFailZeroes",
                     {{0xE00404, 0x600},
                      {0xD21120, kLess | kDepthWrite | 0xFF},
                      {0xD21124, 7u << 16 | 0u << 24 | 1u << 20 | 0xFF00}},
                     0x222222, kHalfDepth | 9, {1, 1, 1, 1}, 0.75f, 0x222222, kHalfDepth, false},
        FragmentCase{"stencilWriteMask",
                     {{0xE00404, 0x400}, {0xD21120, 0x3}, {0xD21124, 7u << 16 | 5u << 20 | 0xFF00}}, 0, 5,
                     {1, 1, 1, 1}, 0.5f, 0xFFFFFF, 6, true},
        FragmentCase{"alphaGreaterFails", {{0xE00404, 0x10000}, {0xD21128, 4u << 16 | 32640}}, 0x333333, 0,
                     {1, 1, 1, 0.4f}, 0.5f, 0x333333, 0, false},
        FragmentCase{"alphaGreaterPasses", {{0xE00404, 0x10000}, {0xD21128, 4u << 16 | 32640}}, 0x333333, 0,
                     {1, 1, 1, 0.6f}, 0.5f, 0xFFFFFF, 0, true},
        FragmentCase{"alphaEqualAtTheReference", {{0xE00404, 0x10000}, {0xD21128, 2u << 16 | 32640}}, 0, 0,
                     {1, 1, 1, 0.5f}, 0.5f, 0xFFFFFF, 0, true},
        FragmentCase{"blendSourceAlpha", {{0xE00404, 0x40}, {0xD21110, 0x200 | 4u << 4 | 5}}, 0x0000FF, 0,
                     {1, 0, 0, 0.25f}, 0.5f, 0x4000BF, 0, true},
        FragmentCase{"blendAddsAndSaturates", {{0xE00404, 0x40}, {0xD21110, 0x200 | 1u << 4 | 1}}, 0x808080, 0,
                     {0.6f, 0.6f, 0, 1}, 0.5f, 0xFFFF80, 0, true},
        FragmentCase{"blendDestinationColour", {{0xE00404, 0x40}, {0xD21110, 0x200 | 8u << 4 | 0}}, 0x80FF40, 0,
                     {0.5f, 1, 0, 1}, 0.5f, 0x40FF00, 0, true},
        FragmentCase{"blendDestinationAlphaIsOne", {{0xE00404, 0x40}, {0xD21110, 0x200 | 7u << 4 | 6}}, 0x102030, 0,
                     {1, 1, 1, 1}, 0.5f, 0x102030, 0, true},
        FragmentCase{"blendOffWithTheWordSet", {{0xE00404, 0}, {0xD21110, 0x200 | 0u << 4 | 1}}, 0x102030, 0,
                     {1, 1, 1, 1}, 0.5f, 0xFFFFFF, 0, true},
        FragmentCase{"logicXor", {{0xE00404, 0x40}, {0xD21110, 6}}, 0x0F0F0F, 0, {1, 0, 1, 1}, 0.5f, 0xF00FF0, 0, true},
        FragmentCase{"logicSetKeepsTheMaskedBits", {{0xE00404, 0x40}, {0xD21110, 15}}, 0xAB000000, 0, {0, 0, 0, 1},
                     0.5f, 0xABFFFFFF, 0, true},
        FragmentCase{"writeMask", {{0xA0084C, 0x00FF00}}, 0x123456, 0, {1, 1, 1, 1}, 0.5f, 0x12FF56, 0, true},
        FragmentCase{"backBuffer", {{0xA00808, 0x78000}}, 0x123456, 0, {1, 1, 1, 1}, 0.5f, 0x123456, 0, true,
                     0xFFFFFF},
        FragmentCase{"bothBuffers", {{0xA00808, 0x7C000}}, 0, 0, {0, 0, 1, 1}, 0.5f, 0x0000FF, 0, true, 0x0000FF},
        FragmentCase{"frontIsBufferOneWhenSwapped", {{0xA0081C, 3}}, 0x123456, 0, {0, 0, 1, 1}, 0.5f, 0x123456, 0, true,
                     0x0000FF},
        FragmentCase{"colourIndexOf8Bits", {{0xA00808, 0x04000}}, 0, 0, {0, 0, 300, 1}, 0.5f, 44, 0, true},
        FragmentCase{"colourIndexOf12Bits", {{0xA00808, 0x14000}}, 0, 0, {0, 0, 300, 1}, 0.5f, 300, 0, true},
        FragmentCase{"colourClamped", {}, 0, 0, {2, -1, 0.5f, 1}, 0.5f, 0xFF0080, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A blend on a buffer of narrow channels reads each stored channel as its
// part of that channel's own largest value: a 3-3-2 or 4-4-4 pixel's full
// red is 1, not 7/255 or 15/255. The source colour times the destination.
struct NarrowBlendCase {
  const char* name;
  // Base-2 logarithm of the bits a pixel occupies: 3 for 8 bits, 4 for 16 and 5 for 32. A 4-4-4
  // pixel thus sits in 16 bits.
  std::uint32_t pixelSizeLog2;
  std::uint32_t drawConfig;
  std::uint32_t seedPixel;
  std::array<float, 4> colour;
  std::uint32_t pixel;
};

void PrintTo(const NarrowBlendCase& c, std::ostream* out) { *out << c.name; }

class NarrowBlendTest : public DrawingTest, public ::testing::WithParamInterface<NarrowBlendCase> {};

TEST_P(NarrowBlendTest, ABlendReadsEachChannelAtItsOwnWidth) {
  const NarrowBlendCase& c = GetParam();
  // The pixel size and layout change before the seed is stored, so that the seed and the blend use
  // the same arrangement of channels.
  write(reg::kPixelSizeLog2, c.pixelSizeLog2);
  write(reg::kDrawConfig, c.drawConfig);
  setPixel(5, 5, c.seedPixel);
  EngineStream s;
  // Source factor 8 is the destination colour and destination factor 0 is zero, so the result is
  // the plain product and shows directly how the stored channels were scaled.
  s.word(0xE00404, 0x40).word(0xD21110, 0x200 | 8u << 4 | 0);
  s.colour(c.colour[0], c.colour[1], c.colour[2], c.colour[3]).begin(0).vertex(5.5f, 5.5f, 0.5f).end();
  draw(s);
  EXPECT_EQ(pixel(5, 5), c.pixel);
}

// The 8-8-8 case is the control: 255 x 0.5 rounds to 0x80, 128 x 0.5 is 0x40, and blue 0x40 times
// 1 stays.
INSTANTIATE_TEST_SUITE_P(
    Fragments, NarrowBlendTest,
    ::testing::Values(
        // Red 7 of 7 times 0.5 is 4 of 7; green 3 of 7 and blue 2 of 3 stay.
        NarrowBlendCase{"rgb332", 3, 0x44000, 7u << 5 | 3u << 2 | 2, {0.5f, 1, 1, 1}, 4u << 5 | 3u << 2 | 2},
        // Red 15 of 15 times 0.5 is 8 of 15; green 8 of 15 times 0.5 is 4;
        // blue 4 of 15 stays.
        NarrowBlendCase{"rgb444", 4, 0x54000, 0xF84, {0.5f, 0.5f, 1, 1}, 0x844},
        NarrowBlendCase{"rgb888", 5, 0x74000, 0xFF8040, {0.5f, 0.5f, 1, 1}, 0x804040}),
    [](const auto& info) { return std::string(info.param.name); });

// A colour word of the pixel data port is a fragment like a primitive's:
// each case runs both at window pixel (5, 5) on the same seed and expects
// the same pixel, depth-and-stencil word and occlusion result.
struct PortFragmentCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
  std::uint32_t seedPixel;
  std::uint32_t seedDepthStencil;
  std::array<std::uint32_t, 4> rgba;  // bytes
  // A 24-bit depth. The port takes it shifted up by 8, while the primitive gets it divided by
  // kDepthMax as a z that the matrix scales back.
  std::uint32_t depth;                // depth units
  std::uint32_t pixel;
  std::uint32_t depthStencil;
  bool passes;
};

void PrintTo(const PortFragmentCase& c, std::ostream* out) { *out << c.name; }

class PortFragmentTest : public DrawingTest, public ::testing::WithParamInterface<PortFragmentCase> {};

TEST_P(PortFragmentTest, PortColourTakesThePrimitivesFragmentPath) {
  const PortFragmentCase& c = GetParam();
  // Both paths run on one board in turn, so the seeds are stored again for each pass. Otherwise
  // the second would meet the depth, stencil and colour the first had left.
  for (const bool port : {false, true}) {
    SCOPED_TRACE(port ? "port" : "primitive");
    setPixel(5, 5, c.seedPixel);
    setDepthStencil(5, 5, c.seedDepthStencil);
    EngineStream s;
    for (const auto& [r, v] : c.registers) s.word(r, v);
    if (port) {
      // Depth and position are sent ahead of the colour, because the colour word is what makes the
      // fragment. Red is its lowest byte and alpha its highest, the reverse of the red-first order
      // in the 8-8-8 pixel read back.
      s.word(0x921164, c.depth << 8)
          .word(reg::kPortPosition, 5u << 16 | 5)
          .word(reg::kPortRight, c.rgba[0] | c.rgba[1] << 8 | c.rgba[2] << 16 | c.rgba[3] << 24);
    } else {
      // A byte divided by 255 rounds back to the same byte, so both paths start from equal
      // colours.
      s.colour(c.rgba[0] / 255.0f, c.rgba[1] / 255.0f, c.rgba[2] / 255.0f, c.rgba[3] / 255.0f)
          .begin(0)
          .vertex(5.5f, 5.5f, static_cast<float>(c.depth) / kDepthMax)
          .end();
    }
    write(reg::kResultSelect, 0);
    write(reg::kResult, 0);
    draw(s);
    EXPECT_EQ(pixel(5, 5), c.pixel);
    EXPECT_EQ(depthStencil(5, 5), c.depthStencil);
    // One colour word must make one pixel; the neighbour to the right stays at 0.
    EXPECT_EQ(pixel(6, 5), 0u);
    write(reg::kResultSelect, 0);
    EXPECT_EQ(read(reg::kResult) & 1, c.passes ? 1u : 0u);
  }
}

constexpr std::uint32_t kThreeQuarters = 0xC00000;

// Alpha 0x80 is 128/255, so red becomes 128 (0x80) and the blue underneath keeps 255 x 127/255 =
// 127 (0x7F). An alpha of 0x60 is 96, below the reference of 127.5, and is rejected. With the
// tests off the depth sent with the pixel is not stored.
INSTANTIATE_TEST_SUITE_P(
    PortFragments, PortFragmentTest,
    ::testing::Values(
        PortFragmentCase{"testsOffWritesAsItComes", {}, 0x111111, kHalfDepth, {0x12, 0x34, 0x56, 0}, kQuarter,
                         0x123456, kHalfDepth, true},
        PortFragmentCase{"depthLessRejectsTheFarther", {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}}, 0x111111,
                         kHalfDepth, {0xFF, 0, 0, 0xFF}, kThreeQuarters, 0x111111, kHalfDepth, false},
        PortFragmentCase{"depthLessPassesAndWrites", {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}},
                         0x111111, kHalfDepth, {0xFF, 0, 0, 0xFF}, kQuarter, 0xFF0000, kQuarter << 8, true},
        PortFragmentCase{"stencilEqualIncrements",
                         {{0xE00404, 0x400}, {0xD21120, 0xFF}, {0xD21124, 2u << 16 | 3u << 20 | 0xFF00 | 5}}, 0, 5,
                         {0xFF, 0xFF, 0xFF, 0xFF}, kQuarter, 0xFFFFFF, 6, true},
        PortFragmentCase{"alphaGreaterRejects", {{0xE00404, 0x10000}, {0xD21128, 4u << 16 | 32640}}, 0x333333, 0,
                         {0xFF, 0xFF, 0xFF, 0x60}, kQuarter, 0x333333, 0, false},
        PortFragmentCase{"blendSourceAlpha", {{0xE00404, 0x40}, {0xD21110, 0x200 | 4u << 4 | 5}}, 0x0000FF, 0,
                         {0xFF, 0, 0, 0x80}, kQuarter, 0x80007F, 0, true},
        PortFragmentCase{"logicXor", {{0xE00404, 0x40}, {0xD21110, 6}}, 0x0F0F0F, 0, {0xFF, 0, 0xFF, 0xFF}, kQuarter,
                         0xF00FF0, 0, true},
        PortFragmentCase{"writeMask", {{0xA0084C, 0x00FF00}}, 0x123456, 0, {0xFF, 0xFF, 0xFF, 0xFF}, kQuarter,
                         0x12FF56, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, NarrowLayoutsTakeEachChannelsBits) {
  // 8-bit pixels, RGB 3-3-2: red 7, green round(3.5) = 4, blue round(1.5) = 2.
  write(reg::kPixelSizeLog2, 3);
  write(reg::kDrawConfig, 0x44000);
  EngineStream s;
  s.colour(1, 0.5f, 0.5f).begin(0).vertex(5.5f, 5.5f).end();
  draw(s);
  // 7 << 5 | 4 << 2 | 2 is 224 + 16 + 2 = 242, or 0xF2.
  EXPECT_EQ(pixel(5, 5), 0xF2u);
}

TEST_F(DrawingTest, StripsFansAndQuadStripsCoverEachPixelOnce) {
  // Each fragment adds 1 to red: a pixel drawn twice shows 2.
  EngineStream s;
  // Both blend factors are one, so each fragment adds its colour to what is stored. The packed
  // colour has 1 in its red byte and 0 elsewhere.
  s.word(0xE00404, 0x40).word(0xD21110, 0x200 | 1u << 4 | 1).word(0xEE235C, 0x01000000);
  // Vertices at pixel centres: the shared edges run through centres.
  s.begin(5);
  // A zigzag whose upper side climbs by one per vertex, giving shared edges of several slopes. It
  // stays below y = 27, the fan covers 30.5 to 50.5 and the quads start at 53.5; if the shapes
  // overlapped, correct pixels would show 2.
  for (int k = 0; k < 10; ++k) s.vertex(2.5f + 6 * k, k % 2 == 0 ? 3.5f : 17.5f + k);
  s.end().begin(6).vertex(32.5f, 40.5f);
  // Offsets from the fan's centre. The first is repeated at the end to close the ring, so the nine
  // points make eight triangles.
  const float rim[][2] = {{12, 0}, {12, 10}, {0, 10}, {-12, 10}, {-12, 0}, {-12, -10}, {0, -10}, {12, -10}, {12, 0}};
  for (const auto& r : rim) s.vertex(32.5f + r[0], 40.5f + r[1]);
  s.end().begin(8);
  for (int k = 0; k < 8; ++k) s.vertex(1.5f + 7 * (k / 2) + (k % 2), k % 2 == 0 ? 53.5f : 62.5f);
  draw(s.end());
  const Pixels drawn = lit();
  ASSERT_FALSE(drawn.empty());
  for (const auto& [i, j] : drawn) EXPECT_EQ(pixel(i, j), 0x010000u) << i << ", " << j;
  // Pixels written and pixels lit must agree, which catches a double write in a second way.
  EXPECT_EQ(board->drawingCounters().pixelsWritten, drawn.size());
}

TEST_F(DrawingTest, FlatPrimitivesTakeTheProvokingVertexAndSmoothOnesInterpolate) {
  EngineStream s;
  // Bit 20 of the vertex mode selects flat shading. GL takes a separate triangle's colour from its
  // last vertex, here blue, so the red and green of the first two must not show.
  s.word(0xCB0018, 1u << 20).begin(4).colour(1, 0, 0).vertex(3.25f, 2.75f).colour(0, 1, 0).vertex(60.125f, 10.375f);
  s.colour(0, 0, 1).vertex(20.625f, 58.875f).end();
  draw(s);
  for (const auto& [i, j] : lit()) EXPECT_EQ(pixel(i, j), 0x0000FFu);
  EngineStream smooth;
  // Clears the flat bit. The legs are 51 pixels long and start at a pixel centre, so the weights
  // at centres are whole 51sts.
  smooth.word(0xCB0018, 0).begin(4).colour(1, 0, 0).vertex(0.5f, 0.5f).colour(0, 1, 0).vertex(51.5f, 0.5f);
  smooth.colour(0, 0, 1).vertex(0.5f, 51.5f).end();
  draw(smooth);
  // At (10.5, 20.5): weights 1 - 10/51 - 20/51, 10/51, 20/51.
  const auto channel = [](double w) { return static_cast<std::uint32_t>(w * 255 + 0.5); };
  // 255 / 51 is 5, so the channels are whole numbers, 21 x 5 = 105, 10 x 5 = 50 and 20 x 5 = 100,
  // and rounding does not enter into it.
  EXPECT_EQ(pixel(10, 20), channel(21.0 / 51) << 16 | channel(10.0 / 51) << 8 | channel(20.0 / 51));
}

TEST_F(DrawingTest, HostileWordsStayInsideTheWindowAndEnd) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EngineStream s;
  s.colour(1, 1, 1);
  // The first corner's x is not a number and the next triangle's is infinite. Comparisons with NaN
  // are false, so code that merely rejects values beyond a limit would let it through.
  triangle(s, {{nan, 3}, {20, 5}, {5, 20}});
  triangle(s, {{inf, 3}, {20, 5}, {5, 20}});
  triangle(s, {{1e30, 3}, {20, 5}, {5, -1e30}});
  s.begin(1).vertex(-1e30f, 5).vertex(1e30f, 7).end();
  // A line a billion pixels wide, and below it points of that size. Each is followed by a return
  // to 1, so that the later shapes are judged on their own positions.
  s.floats(0xCC0418, {1e9f}).begin(1).vertex(5, 5).vertex(9, 7).end().floats(0xCC0418, {1});
  s.floats(0xCC0410, {1e9f}).begin(0).vertex(30, 30).vertex(1e30f, 5).vertex(nan, nan).end();
  s.floats(0xCC0410, {nan}).begin(0).vertex(30, 30).end().floats(0xCC0410, {1});
  // Device positions with a w of -1 at one corner. On the next line the w of 1e-30 makes the
  // quotient about 1e60, past what a float holds; the mode word then goes back to 0 for the matrix
  // path.
  s.word(0xCB0008, 1u << 10).begin(4).vertex(1, -1, 0, -1).vertex(30, -1, 0, 1).vertex(1, -30, 0, 1).end();
  s.begin(4).vertex(1e30f, 1e30f, 0, 1e-30f).vertex(30, -1, 0, 1).vertex(1, -30, 0, 1).end().word(0xCB0008, 0);
  // With the viewport and depth range opened this far they no longer bound the last triangle,
  // which leaves the clip window to do it.
  s.viewport(-1e30f, 1e30f, -1e30f, 1e30f).depthRange(-inf, inf);
  triangle(s, {{-1e20, -1e20}, {1e20, 3}, {5, 1e20}});
  // The time limit catches loops that walk a shape's full extent instead of the part inside the
  // window.
  const auto start = std::chrono::steady_clock::now();
  draw(s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const DrawingCounters n = board->drawingCounters();
  // A primitive can write each window pixel at most once, so the total stays within one window per
  // primitive, with one window to spare.
  EXPECT_LE(n.pixelsWritten, (n.primitivesDrawn + 1) * kSize * kSize);
  for (const auto& [i, j] : lit()) EXPECT_TRUE(i >= 0 && i < kSize && j >= 0 && j < kSize) << i << ", " << j;
}

TEST_F(DrawingTest, DrawingOffOnlyRecords) {
  // The current knobs are copied and one is changed, so the other settings of the board stay as
  // they were.
  BoardKnobs knobs = board->knobs();
  knobs.drawing = false;
  board->setKnobs(knobs);
  board->clearDrawingCounters();
  EngineStream s;
  s.colour(1, 1, 1);
  draw(triangle(s, kTriangle));
  EXPECT_TRUE(lit().empty());
  // Even the vertices are not counted with drawing off, while the register writes are still
  // executed and logged, as the next check shows.
  EXPECT_EQ(board->drawingCounters(), DrawingCounters{});
  EXPECT_FALSE(board->executedWrites().empty());
}

// ---- Vertex programs ----

// The vertex unit's set-up as the device module writes it, and a program
// of n words loaded `copies` times from unit 0.
void vertexUnitSetUp(EngineStream& s) {
  // Data written at 0xDC2000 and above is routed by the word 0x1000 higher, at 0xDC3000 and above.
  // The pair at 0xDC31C0 therefore serves texture coordinates sent to 0xDC21C0, and the pair at
  // 0xDC31C8 the vertex mode sent to 0xDC21C8.
  s.group(0xDC31C0, {0x00028C10, 0x00628C11}).group(0xDC31C8, {0x0007100F, 0x080B88CE});
  s.word(0xDC400C, 0x00328882).word(0xDC402C, 0).word(0xDC4000, 0x00328C11).word(0xDC4004, 0x00328C12);
  s.word(0xDC4008, 0x00328C13).word(0xDC4020, 0).word(0xDC4024, 0).floats(0xDC4028, {1.0f});
  s.word(0xDC4010, 0x0032030C).word(0xDC4014, 0x0032034C).word(0xDC4030, 0).word(0xDC4034, 0);
  s.word(0xDC401C, 0x0032C006);
}

void loadProgram(EngineStream& s, const std::vector<std::uint32_t>& words, unsigned copies) {
  // The copies lie back to back, 4 bytes a word, so that one packet can carry several vertices.
  // Four copies of a six-word program end at 0xDC3060, well short of the routing words at
  // 0xDC31C0.
  for (unsigned c = 0; c < copies; ++c) s.group(0xDC3000 + 4 * static_cast<std::uint32_t>(words.size()) * c, words);
}

struct ProgramCase {
  const char* name;
  // One word for each data word of a vertex, in the order the packet carries them. Its length
  // therefore sets the size of a vertex: three colour words and three of position make 6, a packed
  // colour and two of position make 3.
  std::vector<std::uint32_t> program;
  std::uint32_t code;
  // The vertices: x, y, then the colour (floats, or one packed word).
  std::vector<std::array<float, 5>> vertices;
  bool packed;
  bool twoWordPosition;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class ProgramTest : public DrawingTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTest, PacketsDrawTheImmediateVerticesPixels) {
  const ProgramCase& c = GetParam();
  // Returns the window's pixels and clears them in the same pass, so the packet drawing starts
  // from an empty window like the immediate one.
  const auto frame = [&] {
    std::vector<std::uint32_t> out;
    for (int j = 0; j < kSize; ++j) {
      for (int i = 0; i < kSize; ++i) {
        out.push_back(pixel(i, j));
        setPixel(i, j, 0);
      }
    }
    return out;
  };
  // The same vertices sent through the immediate registers give the reference. The test compares
  // the two paths and holds no pixel values of its own.
  EngineStream immediate;
  immediate.begin(c.code);
  for (const auto& v : c.vertices) {
    if (c.packed) {
      // The packed word travels in the bits of a float and is taken out unchanged, not converted
      // to a number.
      immediate.word(0xEE2360, std::bit_cast<std::uint32_t>(v[2]));
    } else {
      immediate.colour(v[2], v[3], v[4]);
    }
    immediate.vertex(v[0], v[1]);
  }
  draw(immediate.end());
  const std::vector<std::uint32_t> expected = frame();

  EngineStream s;
  vertexUnitSetUp(s);
  const unsigned perVertex = static_cast<unsigned>(c.program.size());
  loadProgram(s, c.program, 4);
  s.begin(c.code);
  std::vector<std::uint32_t> packet;
  for (const auto& v : c.vertices) {
    if (c.packed) {
      packet.push_back(std::bit_cast<std::uint32_t>(v[2]));
    } else {
      for (unsigned k = 2; k < 5; ++k) packet.push_back(bits(v[k]));
    }
    packet.push_back(bits(v[0]));
    packet.push_back(bits(v[1]));
    if (!c.twoWordPosition) packet.push_back(0);
    // Four vertices fill the four loaded copies, so the packet is sent and the next starts again
    // at the first copy. Filling it further would run past the program.
    if (packet.size() == 4 * perVertex) {
      s.group(0xDC2000, packet);
      packet.clear();
    }
  }
  // The rest goes as a shorter packet. With five vertices it holds one, so the primitive has to
  // carry on across two packets of different lengths.
  if (!packet.empty()) s.group(0xDC2000, packet);
  draw(s.end());
  EXPECT_EQ(frame(), expected);
  // Two empty frames would also be equal, so at least one pixel must be lit.
  EXPECT_NE(std::count(expected.begin(), expected.end(), 0u), static_cast<std::ptrdiff_t>(expected.size()));
}

float packedColour(std::uint32_t word) { return std::bit_cast<float>(word); }

// The two programs differ in colour form, position form and primitive, a strip and a fan. The low
// bits of a program word are a register address in words: 0x28840 x 4 = 0xA2100, the low part of
// the colour register 0xCA2100, and 0xB88D8 x 4 = 0x2E2360, that of the packed colour 0xEE2360.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramTest,
    ::testing::Values(
        ProgramCase{"rgbFloatsAndThreeWordPositions",
                    {0x28840, 0x28841, 0x28842, 0x28880, 0x28881, 0x28882},
                    5,
                    {{3.3f, 4.1f, 1, 0, 0},
                     {9.7f, 50.2f, 0, 1, 0},
                     {40.1f, 7.9f, 0, 0, 1},
                     {52.6f, 58.3f, 1, 1, 0},
                     {60.2f, 20.4f, 0, 1, 1}},
                    false,
                    false},
        ProgramCase{"packedColourAndTwoWordPositions",
                    {0xB88D8, 0x28880, 0x828881},
                    6,
                    {{30.3f, 30.1f, packedColour(0xFF000000), 0, 0},
                     {60.7f, 30.2f, packedColour(0x00FF00FF), 0, 0},
                     {45.1f, 60.9f, packedColour(0x0000FFFF), 0, 0},
                     {10.6f, 58.3f, packedColour(0x808080FF), 0, 0},
                     {3.2f, 20.4f, packedColour(0x10203040), 0, 0}},
                    true,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, TheVertexModePairLandsInTheVertexModeRegister) {
  EngineStream s;
  vertexUnitSetUp(s);
  // Two words in one group: the first must reach the vertex mode register and the second 0xEE2338.
  // The set-up has to come first, since it loads the words that route them.
  s.group(0xDC21C8, {1u << 20 | 2u << 29, 0});
  draw(s);
  EXPECT_EQ(board->peek(0xCB0018), 1u << 20 | 2u << 29);
  EXPECT_EQ(board->peek(0xEE2338), 0u);
}

TEST_F(DrawingTest, ZeroProgramWordsDropTheirDataAndRoutesIntoPacketsAreFaults) {
  EngineStream s;
  // Read as word addresses, 0x70800, 0x70810 and 0x70804 are 0xDC2000, 0xDC2040 and 0xDC2010, all
  // in the packet area itself. The data words must not turn up there.
  s.group(0xDC3100, {0, 0x70800, 0x70810 | 1u << 20}).word(0xDC4000, 0x70804);
  s.group(0xDC2100, {0x11111111, 0x22222222, 0x33333333});
  // Sent by hand because draw() expects the engine to report no faults, and this stream must cause
  // some.
  put(0, s.words());
  kick(0, static_cast<std::uint32_t>(s.words().size() * 4));
  EXPECT_EQ(board->peek(0xDC2000), 0u);
  EXPECT_EQ(board->peek(0xDC2040), 0u);
  EXPECT_EQ(board->peek(0xDC2010), 0u);
  // One fault for each of the three routes into the packet area. The zero word in front drops its
  // data without one.
  EXPECT_EQ(board->engineFaults().size(), 3u);
}

TEST_F(DrawingTest, TheMaskPlaneLetsDrawingThroughWhereTheClipPlaneFillMarkedIt) {
  // The clip-plane fill as the kernel writes it: screen positions, origin
  // 0, rows downwards; 1 over window pixels [10, 30) x [20, 40).
  write(reg::kOrigin, 0);
  write(reg::kWriteControl, 80);
  write(reg::kFillValue, 1);
  write(reg::kFillConfig, 0x5160880);
  // Screen rows count downwards, so the rectangle starts at the row of j = 39, 299 - 39 = 260, and
  // its 20 rows reach 279, which is j = 20.
  write(reg::kRectPosition, static_cast<std::uint32_t>(kLeft + 10) << 16 | (kBottom - 39));
  write(reg::kFillSize, 20u << 16 | 20);
  // Puts back the origin and row direction of layOut, which the fill had replaced; the triangle
  // would otherwise land elsewhere on the screen.
  write(reg::kOrigin, static_cast<std::uint32_t>(kBottom) << 16 | kLeft);
  write(reg::kWriteControl, 1);
  write(reg::kMaskPlane, 1);
  EngineStream s;
  s.colour(1, 1, 1);
  draw(triangle(s, kTriangle));
  EXPECT_EQ(lit(), only(polygonPixels(kTriangle), [](int i, int j) { return i >= 10 && i < 30 && j >= 20 && j < 40; }));
  write(reg::kMaskPlane, 0);
  // The stream still holds the colour and the first triangle, so this kick draws the triangle
  // twice. The result is the same set, now with the mask plane off.
  draw(triangle(s, kTriangle));
  EXPECT_EQ(lit(), polygonPixels(kTriangle));
}

TEST_F(DrawingTest, TheCurrentAttributesShowInTheVertexFeedbackRegisters) {
  struct Case {
    const char* name;
    void (*send)(EngineStream&);
    // Registers and the words they must read afterwards. Colours are compared as float bits, so a
    // clamped or rounded value does not pass for the one sent.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> shown;
  };
  const Case cases[] = {
      {"threeFloats", [](EngineStream& s) { s.colour(0.25f, 2, 300); },
       {{0xEE220C, bits(0.25f)}, {0xEE2210, bits(2)}, {0xEE2214, bits(300)}, {0xEE2218, bits(1)}, {0xEE2318, 2}}},
      {"fourFloats", [](EngineStream& s) { s.colour(0.25f, 0.5f, 0.75f, 0.125f); },
       {{0xEE220C, bits(0.25f)}, {0xEE2218, bits(0.125f)}}},
      {"packed", [](EngineStream& s) { s.word(0xEE2360, 0xFF008033); },
       {{0xEE220C, bits(1)}, {0xEE2210, bits(0)}, {0xEE2214, bits(128 / 255.0f)}, {0xEE2218, bits(0x33 / 255.0f)}}},
      {"normal", [](EngineStream& s) { s.floats(0xCA2080, {0, 0.6f, 0.8f}); },
       {{0xEE2200, bits(0)}, {0xEE2204, bits(0.6f)}, {0xEE2208, bits(0.8f)}}},
      {"textureThroughItsTemplate",
       [](EngineStream& s) {
         vertexUnitSetUp(s);
         s.floats(0xDC21C0, {0.5f, 0.25f});
       },
       {{0xEE221C, bits(0.5f)}, {0xEE2220, bits(0.25f)}, {0xEE2224, bits(0)}, {0xEE2228, bits(1)}}},
      {"edgeFlag", [](EngineStream& s) { s.edgeFlag(false); }, {{0xEE222C, 0}}},
      // Each face's material: ambient, diffuse, diffuse alpha, specular,
      // emission, exponent, with the integer-exponent flags.
      {"frontMaterial",
       [](EngineStream& s) {
         s.floats(0xC80C00, {0.1f, 0.2f, 0.3f}).floats(0xC80C0C, {0.4f, 0.5f, 0.6f}).floats(0xC80C3C, {0.25f});
         s.floats(0xC80C18, {0.7f, 0.8f, 0.9f}).floats(0xC80C24, {0.05f, 0.15f, 0.35f});
         // The exponent is sent here as the integer 3 and shows as that integer, with the flag
         // word 0xEE2354 at 2.
         s.floats(0xC80C30, {0.125f}).word(0xC80C38, 3);
       },
       {{0xEE2000, bits(0.1f)}, {0xEE2008, bits(0.3f)}, {0xEE200C, bits(0.4f)}, {0xEE2014, bits(0.6f)},
        {0xEE2018, bits(0.25f)}, {0xEE201C, bits(0.7f)}, {0xEE2024, bits(0.9f)}, {0xEE2028, bits(0.05f)},
        {0xEE2030, bits(0.35f)}, {0xEE2034, 3}, {0xEE2354, 2}, {0xEE2040, 0}}},
      {"backMaterialFractionalExponent",
       [](EngineStream& s) {
         // An integer exponent of 7 goes out first and the float 2.5 at 0xC80D34 last. The 2.5
         // shows and the flag is 0, so the earlier integer must not linger.
         s.word(0xC80D38, 7).floats(0xC80D00, {0.5f, 0.5f, 0.5f}).floats(0xC80D0C, {0.2f, 0.3f, 0.4f});
         s.floats(0xC80D3C, {0.75f}).floats(0xC80D18, {0.6f, 0.6f, 0.6f}).floats(0xC80D24, {0.01f, 0.02f, 0.03f});
         s.floats(0xC80D30, {0.9f, 2.5f});
       },
       {{0xEE2040, bits(0.5f)}, {0xEE204C, bits(0.2f)}, {0xEE2054, bits(0.4f)}, {0xEE2058, bits(0.75f)},
        {0xEE205C, bits(0.6f)}, {0xEE2068, bits(0.01f)}, {0xEE2070, bits(0.03f)}, {0xEE2074, bits(2.5f)},
        {0xEE2358, 0}}},
      // Colour material: the tracked properties of the tracked faces show
      // the current colour, whether it came before or after the vertex mode.
      {"colourAfterTracking",
       [](EngineStream& s) {
         s.floats(0xC80C00, {0.9f, 0.9f, 0.9f}).floats(0xC80D18, {0.9f, 0.9f, 0.9f});
         // The tracking word names faces and properties: 0x4000000 front and 0x2000000 back,
         // 0x1000000 ambient, 0x800000 diffuse, 0x400000 specular, 0x200000 emission. Here front
         // ambient and diffuse follow the colour and the back specular keeps its 0.9.
         s.word(0xCB0018, 0x4000000 | 0x1800000).colour(0.2f, 0.4f, 0.6f, 0.5f);
       },
       {{0xEE2000, bits(0.2f)}, {0xEE2008, bits(0.6f)}, {0xEE200C, bits(0.2f)}, {0xEE2014, bits(0.6f)},
        {0xEE2018, bits(0.5f)}, {0xEE205C, bits(0.9f)}}},
      {"colourBeforeTracking",
       [](EngineStream& s) {
         // The colour is already current when tracking starts, and the tracked property must take
         // it without another colour being sent. The front specular, untracked, stays 0.
         s.colour(0.3f, 0.2f, 0.1f).word(0xCB0018, 0x2000000 | 0x400000);
       },
       {{0xEE205C, bits(0.3f)}, {0xEE2064, bits(0.1f)}, {0xEE201C, 0}}},
      {"emissionFromAPackedColour",
       [](EngineStream& s) { s.word(0xCB0018, 0x6000000 | 0x200000).word(0xEE2360, 0xFF000080); },
       {{0xEE2028, bits(1.0f)}, {0xEE202C, bits(0.0f)}, {0xEE2068, bits(1.0f)}}},
      // GL keeps a colour as given: the tracked properties take it
      // unclamped, by a group, a word at a time, before tracking or after.
      {"unclampedColourTracked",
       [](EngineStream& s) { s.word(0xCB0018, 0x6000000 | 0x800000).colour(2, 0.375f, -0.5f, 1.5f); },
       {{0xEE200C, bits(2)}, {0xEE2010, bits(0.375f)}, {0xEE2014, bits(-0.5f)}, {0xEE2018, bits(1.5f)},
        {0xEE204C, bits(2)}, {0xEE2054, bits(-0.5f)}, {0xEE2058, bits(1.5f)}}},
      {"unclampedColourWordsTracked",
       [](EngineStream& s) {
         s.word(0xCB0018, 0x4000000 | 0x200000);
         // Each component arrives in a write of its own, so the tracked emission has to follow
         // single words as well as whole groups.
         s.word(0xCA2100, bits(-0.25f)).word(0xCA2104, bits(3)).word(0xCA2108, bits(0.5f));
       },
       {{0xEE2028, bits(-0.25f)}, {0xEE202C, bits(3)}, {0xEE2030, bits(0.5f)}}},
      {"unclampedColourBeforeTracking",
       [](EngineStream& s) { s.colour(1.25f, -1, 0.5f).word(0xCB0018, 0x4000000 | 0x1000000); },
       {{0xEE2000, bits(1.25f)}, {0xEE2004, bits(-1)}, {0xEE2008, bits(0.5f)}}},
      {"trackingOffKeepsTheLastColour",
       [](EngineStream& s) {
         // Turning tracking off leaves the material at the last tracked colour; the white sent
         // afterwards must not reach it.
         s.word(0xCB0018, 0x4000000 | 0x800000).colour(0.5f, 0.25f, 0.125f).word(0xCB0018, 0);
         s.colour(1, 1, 1);
       },
       {{0xEE200C, bits(0.5f)}, {0xEE2014, bits(0.125f)}}},
  };
  for (const Case& c : cases) {
    EngineStream s;
    // Each case starts without colour material and with zero materials.
    const std::vector<std::uint32_t> zeros(16, 0);
    // Tracking goes off before the materials are zeroed. The cases share one engine, and a tracked
    // property left from the case before would keep following the colour.
    s.word(0xCB0018, 0).group(0xC80C00, zeros).group(0xC80D00, zeros);
    c.send(s);
    draw(s);
    for (const auto& [r, v] : c.shown) EXPECT_EQ(board->peek(r), v) << c.name << " " << std::hex << r;
  }
}

// The span unit's words: runs of colour words along a row, each pixel a
// fragment at window pixel (column, -row value) with the fragment tests and
// the clip window.
struct SpanRun {
  float column;
  // In depth units, the 24-bit scale of the stored depth, and not in the 0 to 1 of a vertex's z.
  float depth;
  // Alpha in the top byte, then red, green and blue, so 0xFF112233 is drawn as 0x112233.
  std::vector<std::uint32_t> colours;
};
struct SpanCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
  int clipRight;                // the clip window's right end, in window pixels
  std::uint32_t seedDepth;      // depth-and-stencil word of row 30 beforehand
  std::vector<std::pair<float, std::vector<SpanRun>>> spans;  // row value, runs
  std::vector<std::tuple<int, int, std::uint32_t>> drawn;
  std::vector<std::tuple<int, int, std::uint32_t>> depths;
};

void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

class SpanTest : public DrawingTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(SpanTest, RunsDrawTheirColourWordsAsFragments) {
  const SpanCase& c = GetParam();
  clipWindow(0, 0, c.clipRight, kSize);
  for (int i = 0; i < kSize; ++i) setDepthStencil(i, 30, c.seedDepth);
  EngineStream s;
  for (const auto& [r, v] : c.registers) s.word(r, v);
  // The constants the device module sends ahead of its spans.
  s.floats(0xCC0100, {1}).floats(0xCC0108, {0}).floats(0xCC0410, {1}).floats(0xCC0414, {1});
  // Taken before the draw, so that the difference further down counts the pixels of this stream
  // alone.
  const std::uint64_t before = board->drawingCounters().pixelsWritten;
  for (const auto& [row, runs] : c.spans) {
    // The row is sent once per span and the runs after it share it. Its sign is turned over: -10
    // is window row 10.
    s.floats(0xCC00E0, {row}).floats(0xCC01C8, {1});
    for (const SpanRun& run : runs) {
      s.floats(0xCC00C0, {run.column}).floats(0xCC01C0, {run.depth});
      // A run's first colour goes to 0xE0041C, which starts it at the column just sent; the rest
      // go to 0xE00420 and move one column on each time. Sending them all to the first register
      // would not continue the run.
      for (std::size_t k = 0; k < run.colours.size(); ++k) s.word(k == 0 ? 0xE0041C : 0xE00420, run.colours[k]);
    }
  }
  draw(s);
  std::set<std::pair<int, int>> expected;
  for (const auto& [i, j, colour] : c.drawn) {
    expected.insert({i, j});
    EXPECT_EQ(pixel(i, j), colour) << i << ", " << j;
  }
  EXPECT_EQ(lit(), expected);
  // Together with the set above this shows that no listed pixel was written twice and that clipped
  // ones were not counted.
  EXPECT_EQ(board->drawingCounters().pixelsWritten - before, c.drawn.size());
  for (const auto& [i, j, word] : c.depths) EXPECT_EQ(depthStencil(i, j), word) << i << ", " << j;
}

INSTANTIATE_TEST_SUITE_P(
    Spans, SpanTest,
    ::testing::Values(
        SpanCase{"oneRun", {}, DrawingTest::kSize, 0, {{-10.0f, {{3, 0, {0xFF112233, 0xFF445566, 0x80778899}}}}},
                 {{3, 10, 0x112233}, {4, 10, 0x445566}, {5, 10, 0x778899}}, {}},
        SpanCase{"twoRunsInOneSpan", {}, DrawingTest::kSize, 0,
                 {{-20.0f, {{2, 0, {0xFF0000FF, 0xFF00FF00}}, {10, 0, {0xFFFF0000}}}}},
                 {{2, 20, 0x0000FF}, {3, 20, 0x00FF00}, {10, 20, 0xFF0000}}, {}},
        // Depths 0x3FFFFE to 0x400001 (one a pixel) against a stored
        // 0x400000 under GL_LESS: the first two pass and write theirs.
        SpanCase{"depthStepsAgainstTheStoredDepth",
                 {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}}, DrawingTest::kSize, 0x40000000,
                 {{-30.0f, {{5, 4194302.0f, {0xFF111111, 0xFF222222, 0xFF333333, 0xFF444444}}}}},
                 {{5, 30, 0x111111}, {6, 30, 0x222222}},
                 {{5, 30, 0x3FFFFE00}, {6, 30, 0x3FFFFF00}, {7, 30, 0x40000000}, {8, 30, 0x40000000}}},
        // The clip window ends at column 32; row 70 lies above the window.
        SpanCase{"clippedPixels", {}, 32, 0,
                 {{-40.0f, {{30, 0, {0xFF010101, 0xFF020202, 0xFF030303}}}}, {-70.0f, {{4, 0, {0xFF040404}}}}},
                 {{30, 40, 0x010101}, {31, 40, 0x020202}}, {}}));

// ---- The depth-point input ----

// The draw-pixels program in unit 0 and one depth point through it at
// window pixel (5, 5), given in screen coordinates: a fragment of the raster
// colour (orange; in an index layout the index word's top bits) at the
// point's depth, through the depth test and mask and the clip.
struct DepthPointCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
  // The engine stores its upper 24 bits: 0x40000000 becomes 0x400000, which is kQuarter.
  std::uint32_t depthWord;  // the image's 32-bit depth
  std::uint32_t pixel;
  std::uint32_t depthStencil;
};

void PrintTo(const DepthPointCase& c, std::ostream* out) { *out << c.name; }

EngineStream& depthPoint(EngineStream& s, int i, int j, std::uint32_t depthWord, std::uint32_t fourth = 6) {
  // Four program words, one for each word of the packet below. They take the place of any program
  // loaded earlier at unit 0.
  s.group(0xDC3000, {0x40038, 0x40030, 0x40070, 0x40048});
  // The row comes first and the column second, both as screen positions in the upper half of the
  // word. The depth is sent shifted down by two bits.
  return s.group(0xDC2000, {static_cast<std::uint32_t>(DrawingTest::kBottom - j) << 16,
                            static_cast<std::uint32_t>(DrawingTest::kLeft + i) << 16, depthWord >> 2, fourth});
}

class DepthPointTest : public DrawingTest, public ::testing::WithParamInterface<DepthPointCase> {};

TEST_P(DepthPointTest, APointIsAFragmentAtItsDepth) {
  const DepthPointCase& c = GetParam();
  setDepthStencil(5, 5, kHalfDepth);
  EngineStream s;
  // Sent ahead of the case's registers, so that an index case can replace the third component at
  // 0x900148 with its index word.
  s.floats(0x900140, {1.0f, 0.5f, 0.0f, 1.0f});
  for (const auto& [r, v] : c.registers) s.word(r, v);
  draw(depthPoint(s, 5, 5, c.depthWord));
  EXPECT_EQ(pixel(5, 5), c.pixel);
  EXPECT_EQ(depthStencil(5, 5), c.depthStencil);
  // An expected pixel of 0 stands for a hidden or clipped point, and then nothing at all may be
  // lit.
  const Pixels drawn = c.pixel != 0 ? Pixels{{5, 5}} : Pixels{};
  EXPECT_EQ(lit(), drawn);
}

// The stored depth is 0x7FFFFF, so 0x400000 passes under less and 0xC00000 does not. The clip case
// moves the window's left edge to column 6, one past the point. The cases that do not enable the
// depth test keep the seeded depth although the point brings its own.
INSTANTIATE_TEST_SUITE_P(
    DepthPoints, DepthPointTest,
    ::testing::Values(
        DepthPointCase{"nearerWritesColourAndDepth", {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}}, 0x40000000,
                       0xFF8000, kQuarter << 8},
        DepthPointCase{"fartherIsHidden", {{0xE00404, 0x200}, {0xD21120, kLess | kDepthWrite}}, 0xC0000000, 0,
                       kHalfDepth},
        DepthPointCase{"depthMaskOff", {{0xE00404, 0x200}, {0xD21120, kLess}}, 0x40000000, 0xFF8000, kHalfDepth},
        DepthPointCase{"alwaysTakesAFartherDepth", {{0xE00404, 0x200}, {0xD21120, 7u << 28 | kDepthWrite}},
                       0xFFFFFFFF, 0xFF8000, 0xFFFFFF00},
        DepthPointCase{"outsideTheClipWindow",
                       {{0xE00404, 0x200},
                        {0xD21120, kLess | kDepthWrite},
                        {reg::kClipWindowLow, (DrawingTest::kLeft + 6u) << 16 | (DrawingTest::kBottom + 1 - 64)}},
                       0x40000000, 0, kHalfDepth},
        // Fog at the raster position's factor 0: the fog colour.
        DepthPointCase{"fogFactorOfTheRasterPosition", {{0xE00404, 0x400000}, {0xD21134, 0x0000FF}, {0xA0015C, 0}},
                       0x40000000, 0x0000FF, kHalfDepth},
        DepthPointCase{"indexOf8Bits", {{0xA00808, 0x04000}, {0x900148, 44u << 22}}, 0x40000000, 44, kHalfDepth},
        DepthPointCase{"indexOf12Bits", {{0xA00808, 0x14000}, {0x900148, 300u << 18}}, 0x40000000, 300,
                       kHalfDepth}),
    [](const auto& info) { return std::string(info.param.name); });

// A fourth word other than 6 is an engine fault and draws nothing.
TEST_F(DrawingTest, ADepthPointWhoseFourthWordIsNot6IsAFault) {
  EngineStream s;
  depthPoint(s, 5, 5, 0x40000000, 7);
  const std::vector<std::uint32_t> words = s.words();
  // Kicked directly, since draw() would fail the test on the very fault that is wanted here.
  put(0, words);
  kick(0, static_cast<std::uint32_t>(words.size() * 4));
  EXPECT_FALSE(board->engineFaults().empty());
  EXPECT_EQ(lit(), Pixels{});
}

}  // namespace
}  // namespace qltest
