// Pick mode without OpenGL: the hit tests per region type and mode, the
// fence triangulation, and clipping and projecting object-coordinate
// primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "pick.h"

namespace qlgfx {
namespace {

constexpr int kBottom = 299;  // viewport bottom: the tests give points y down and flip them

// Points given in host window coordinates (y down), flipped for the picker.
std::vector<IPoint3> up(std::initializer_list<IPoint3> points) {
  std::vector<IPoint3> out(points);
  for (IPoint3& p : out) p.y = kBottom - p.y;
  return out;
}

HitRegion pointRegion(int x, int y, int distance) {
  HitRegion r{};
  r.type = POINT_RGN;
  r.size = distance;
  r.point = {x, y};
  return r;
}

HitRegion rectRegion(RECT rect, int crossing) {
  HitRegion r{};
  r.type = RECT_RGN;
  r.crossing = crossing;
  r.rect = rect;
  return r;
}

HitRegion circleRegion(int x, int y, int radius, int crossing) {
  HitRegion r{};
  r.type = CIRCLE_RGN;
  r.crossing = crossing;
  r.circle = {x, y, radius};
  return r;
}

HitRegion fenceRegion(const std::vector<int>& points, int crossing) {
  HitRegion r{};
  r.type = FENCE_RGN;
  r.crossing = crossing;
  r.size = static_cast<int>(points.size() / 2);
  r.fence = points.data();
  return r;
}

TEST(Pick, PointRegionKeepsTheNearestDistance) {
  Picker p;
  const HitRegion region = pointRegion(50, 52, 3);
  p.setRegion(&region);
  p.clear();
  p.pickPolyline(up({{10, 50, 0}, {100, 50, 0}}), false, nullptr, 0, kBottom);
  EXPECT_EQ(p.hit(), 1);
  EXPECT_EQ(p.distance(), 2u);
  p.pickPolyline(up({{10, 51, 0}, {100, 51, 0}}), false, nullptr, 0, kBottom);
  EXPECT_EQ(p.distance(), 1u);
  p.pickPolyline(up({{10, 40, 0}, {100, 40, 0}}), false, nullptr, 0, kBottom);
  EXPECT_EQ(p.distance(), 1u);
  // A farther hit after a nearer one keeps the nearer distance, and so does
  // a polyline whose later segment is the farther one.
  p.pickPolyline(up({{10, 49, 0}, {100, 49, 0}}), false, nullptr, 0, kBottom);
  EXPECT_EQ(p.distance(), 1u);
  p.clear();
  p.pickPolyline(up({{10, 53, 0}, {100, 53, 0}, {100, 50, 0}, {10, 50, 0}}), false, nullptr, 0, kBottom);
  EXPECT_EQ(p.distance(), 1u);
  p.clear();
  p.pickPolyline(up({{10, 56, 0}, {100, 56, 0}}), false, nullptr, 0, kBottom);
  EXPECT_EQ(p.hit(), 0);
  EXPECT_EQ(p.distance(), 0xFFFFFFFFu);
}

TEST(Pick, EdgesAndCornersOfTheRegionCountAsInside) {
  // The host counts a region's edges and corners as inside; the bounding
  // test before the region's own tests must not drop what lies on them.
  struct Case {
    const char* name;
    HitRegion region;
    std::vector<IPoint3> points;  // y down
    bool polygon;
    int hit;
    std::uint32_t distance;
  };
  const Case cases[] = {
      {"segment at the pick distance above", pointRegion(50, 50, 3), {{10, 47, 0}, {100, 47, 0}}, false, 1, 3},
      {"segment at the pick distance below", pointRegion(50, 50, 3), {{10, 53, 0}, {100, 53, 0}}, false, 1, 3},
      {"segment at the pick distance left", pointRegion(50, 50, 3), {{47, 10, 0}, {47, 100, 0}}, false, 1, 3},
      {"segment at the pick distance right", pointRegion(50, 50, 3), {{53, 10, 0}, {53, 100, 0}}, false, 1, 3},
      {"segment one past the pick distance", pointRegion(50, 50, 3), {{10, 54, 0}, {100, 54, 0}}, false, 0, 0xFFFFFFFFu},
      {"vertex on the rectangle's bottom edge", rectRegion({100, 100, 200, 150}, 1),
       {{150, 150, 0}, {120, 190, 0}, {180, 190, 0}}, true, 1, 0xFFFFFFFFu},
      {"vertex on the rectangle's top edge", rectRegion({100, 100, 200, 150}, 1),
       {{150, 100, 0}, {120, 60, 0}, {180, 60, 0}}, true, 1, 0xFFFFFFFFu},
      {"vertex on the rectangle's right edge", rectRegion({100, 100, 200, 150}, 1),
       {{200, 120, 0}, {240, 110, 0}, {240, 140, 0}}, true, 1, 0xFFFFFFFFu},
      {"vertex on the bottom right corner", rectRegion({100, 100, 200, 150}, 1),
       {{200, 150, 0}, {240, 190, 0}, {210, 190, 0}}, true, 1, 0xFFFFFFFFu},
      {"polyline end on the bottom edge", rectRegion({100, 100, 200, 150}, 1),
       {{150, 150, 0}, {150, 190, 0}}, false, 1, 0xFFFFFFFFu},
      {"window polygon with an edge on the bottom edge", rectRegion({100, 100, 200, 150}, 0),
       {{110, 150, 0}, {190, 150, 0}, {150, 120, 0}}, true, 1, 0xFFFFFFFFu},
      {"one below the bottom edge", rectRegion({100, 100, 200, 150}, 1),
       {{150, 151, 0}, {120, 190, 0}, {180, 190, 0}}, true, 0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<IPoint3> points = c.points;
    for (IPoint3& q : points) q.y = kBottom - q.y;
    Picker p;
    p.setRegion(&c.region);
    p.clear();
    if (c.polygon) {
      p.pickPolygon(points, 0, kBottom);
    } else {
      p.pickPolyline(points, false, nullptr, 0, kBottom);
    }
    EXPECT_EQ(p.hit(), c.hit);
    EXPECT_EQ(p.distance(), c.distance);
  }
}

TEST(Pick, EdgeWordsAndTheAllEdgesBit) {
  const HitRegion region = pointRegion(50, 50, 2);
  struct Case {
    int edge;
    int limits;
    int hit;
  };
  for (const Case c : {Case{1, 0, 1}, Case{0, 0, 0}, Case{0, 0x4000, 0}, Case{2, 0, 0}, Case{2, 0x4000, 1}}) {
    SCOPED_TRACE(testing::Message() << c.edge << " " << c.limits);
    Picker p;
    p.setRegion(&region);
    p.clear();
    const int edges[2] = {c.edge, c.edge};
    p.pickPolyline(up({{10, 50, 0}, {100, 50, 0}}), false, edges, c.limits, kBottom);
    EXPECT_EQ(p.hit(), c.hit);
  }
}

TEST(Pick, ClosedPolylineTestsItsClosingSegmentOnACopy) {
  const HitRegion region = pointRegion(10, 50, 1);
  Picker p;
  p.setRegion(&region);
  p.clear();
  // The closing segment runs from (10, 90) back to (10, 10).
  const std::vector<IPoint3> points = up({{10, 10, 0}, {90, 10, 0}, {10, 90, 0}});
  const std::vector<int> edges = {1, 1, 1};
  p.pickPolyline(points, false, edges.data(), 0, kBottom);
  EXPECT_EQ(p.hit(), 0);
  p.pickPolyline(points, true, edges.data(), 0, kBottom);
  EXPECT_EQ(p.hit(), 1);
  EXPECT_EQ(points.size(), 3u);
}

TEST(Pick, PolygonTable) {
  // A square of (100, 100) to (200, 200), y down.
  const std::vector<IPoint3> square = up({{100, 100, 0}, {200, 100, 0}, {200, 200, 0}, {100, 200, 0}});
  struct Case {
    const char* name;
    HitRegion region;
    int hit;
  };
  const Case cases[] = {
      {"point inside", pointRegion(150, 150, 2), 1},
      {"point outside", pointRegion(250, 150, 2), 0},
      {"window rectangle holding three corners", rectRegion({90, 90, 210, 199}, 0), 0},
      {"crossing rectangle holding three corners", rectRegion({90, 90, 210, 199}, 1), 1},
      {"window rectangle holding all", rectRegion({90, 90, 210, 210}, 0), 1},
      {"crossing rectangle inside the polygon", rectRegion({140, 140, 160, 160}, 1), 1},
      {"crossing rectangle across one edge", rectRegion({190, 140, 260, 160}, 1), 1},
      {"crossing rectangle apart", rectRegion({300, 140, 360, 160}, 1), 0},
      {"crossing circle inside the polygon", circleRegion(150, 150, 10, 1), 0},
      {"crossing circle across an edge", circleRegion(205, 150, 10, 1), 1},
      {"window circle around it", circleRegion(150, 150, 80, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picker p;
    p.setRegion(&c.region);
    p.clear();
    p.pickPolygon(square, 0, kBottom);
    EXPECT_EQ(p.hit(), c.hit);
  }
}

TEST(Pick, PointInPolygonTakesTheDepthWhenZBuffered) {
  const HitRegion region = pointRegion(150, 150, 2);
  Picker p;
  p.setRegion(&region);
  p.clear();
  p.pickPolygon(up({{100, 100, 500}, {200, 100, 500}, {200, 200, 500}}), 0x20, kBottom);
  EXPECT_EQ(p.distance(), 500u);
  p.pickPolygon(up({{100, 100, 300}, {200, 100, 300}, {200, 200, 300}}), 0, kBottom);
  EXPECT_EQ(p.distance(), 500u);
  // The nearest depth stays, whichever comes first.
  p.pickPolygon(up({{100, 100, 300}, {200, 100, 300}, {200, 200, 300}}), 0x20, kBottom);
  EXPECT_EQ(p.distance(), 300u);
  p.pickPolygon(up({{100, 100, 400}, {200, 100, 400}, {200, 200, 400}}), 0x20, kBottom);
  EXPECT_EQ(p.distance(), 300u);
}

TEST(Pick, FenceTriangulation) {
  // A convex fence of five points, the fifth equal to the first: the fan
  // over the first four (turning the other way, the order is reversed).
  const std::vector<int> square = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0};
  const HitRegion region = fenceRegion(square, 0);
  Picker p;
  p.setRegion(&region);
  EXPECT_EQ(p.fenceTriangles(), (std::vector<FenceTriangle>{{3, 2, 1}, {3, 1, 0}}));
  const std::vector<int> other = {0, 0, 0, 100, 100, 100, 100, 0, 0, 0};
  const HitRegion otherRegion = fenceRegion(other, 0);
  p.setRegion(&otherRegion);
  EXPECT_EQ(p.fenceTriangles(), (std::vector<FenceTriangle>{{0, 1, 2}, {0, 2, 3}}));

  // A concave "L": every interior point is in a triangle, the notch is not.
  const std::vector<int> l = {0, 0, 100, 0, 100, 50, 50, 50, 50, 100, 0, 100, 0, 0};
  const HitRegion lRegion = fenceRegion(l, 0);
  p.setRegion(&lRegion);
  EXPECT_EQ(p.fenceTriangles().size(), 4u);
  for (const auto& [x, y, inside] : std::vector<std::tuple<int, int, bool>>{
           {10, 10, true}, {90, 10, true}, {10, 90, true}, {50, 50, true}, {100, 0, true}, {75, 75, false}}) {
    EXPECT_EQ(p.inFence(x, y), inside) << x << ", " << y;
  }

  // Fewer than two points make no triangles.
  for (const std::vector<int>& few : {std::vector<int>{}, std::vector<int>{5, 5}}) {
    const HitRegion r = fenceRegion(few, 0);
    p.setRegion(&r);
    EXPECT_TRUE(p.fenceTriangles().empty());
  }

  // A fan of 150 points is triangulated whole: an object inside its last
  // triangles is selected too.
  std::vector<int> circle;
  for (int i = 0; i <= 150; ++i) {
    const double a = 2 * 3.14159265358979 * (i % 150) / 150;
    circle.push_back(static_cast<int>(1000 + 900 * std::cos(a)));
    circle.push_back(static_cast<int>(1000 + 900 * std::sin(a)));
  }
  const HitRegion big = fenceRegion(circle, 0);
  p.setRegion(&big);
  EXPECT_EQ(p.fenceTriangles().size(), 148u);
  for (int i = 0; i < 150; i += 7) {
    const double a = 2 * 3.14159265358979 * (i + 0.5) / 150;
    const int x = static_cast<int>(1000 + 850 * std::cos(a)), y = static_cast<int>(1000 + 850 * std::sin(a));
    EXPECT_TRUE(p.inFence(x, y)) << i;
  }
}

TEST(Pick, ALargeConcaveFenceIsTriangulatedWhole) {
  // A staircase of 2000 steps (2000 reflex corners, 4002 points) splits
  // into pieces again and again: every piece is worked, none dropped, and
  // each triangle names three distinct points of the fence.
  std::vector<int> stairs = {0, 0};
  for (int k = 0; k < 2000; ++k) {
    for (const int v : {10 * k + 10, 10 * k, 10 * k + 10, 10 * k + 10}) stairs.push_back(v);
  }
  for (const int v : {0, 20000, 0, 0}) stairs.push_back(v);  // the last closes the fence
  const HitRegion region = fenceRegion(stairs, 1);
  const int count = region.size - 1;
  Picker p;
  p.setRegion(&region);
  ASSERT_EQ(p.fenceTriangles().size(), static_cast<std::size_t>(count - 2));
  for (const FenceTriangle& t : p.fenceTriangles()) {
    for (const int i : t) ASSERT_TRUE(i >= 0 && i < count);
    ASSERT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
  }
  EXPECT_TRUE(p.inFence(5, 1)) << "the first step";
  EXPECT_TRUE(p.inFence(19995, 19999)) << "the last step";
}

// Random simple fences of 5 to 14 points (a fixed seed): the triangles lie
// inside the fence and cover it once, so their areas sum to the fence's,
// and a point is in the fence's triangles exactly when it is inside the
// fence. Among them the concave fence whose triangles once covered 64,860
// of its 57,262, two with points on a line, and one with a point on the
// edges of the ears beside it.
namespace fences {

using Point = std::array<std::int64_t, 2>;

std::int64_t cross(Point o, Point a, Point b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); }

// Whether the segments pq and rs cross at a point inside both.
bool properlyCross(Point p, Point q, Point r, Point s) {
  const std::int64_t d1 = cross(p, q, r), d2 = cross(p, q, s), d3 = cross(r, s, p), d4 = cross(r, s, q);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Twice the signed area.
std::int64_t twiceArea(const std::vector<Point>& ring) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    sum += a[0] * b[1] - a[1] * b[0];
  }
  return sum;
}

// Points in general position (no three on a line) in random order, then
// untangled by reversing the path between two crossing edges until no
// edges cross (each reversal shortens the ring).
std::vector<Point> simpleFence(std::mt19937& random, int n) {
  std::vector<Point> ring;
  while (static_cast<int>(ring.size()) < n) {
    const Point p{static_cast<std::int64_t>(random() % 500) + 200, static_cast<std::int64_t>(random() % 500) + 200};
    bool general = true;
    for (std::size_t i = 0; i < ring.size() && general; ++i) {
      general = ring[i] != p;
      for (std::size_t j = i + 1; j < ring.size() && general; ++j) general = cross(ring[i], ring[j], p) != 0;
    }
    if (general) ring.push_back(p);
  }
  for (bool untangled = false; !untangled;) {
    untangled = true;
    for (int i = 0; i < n && untangled; ++i) {
      for (int j = i + 2; j < n && untangled; ++j) {
        if (i == 0 && j == n - 1) continue;
        if (properlyCross(ring[i], ring[i + 1], ring[j], ring[(j + 1) % n])) {
          std::reverse(ring.begin() + i + 1, ring.begin() + j + 1);
          untangled = false;
        }
      }
    }
  }
  return ring;
}

// Strictly inside by the crossing count (the point off every edge).
bool inside(const std::vector<Point>& ring, Point p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Point& a = ring[i];
    const Point& b = ring[j];
    if ((a[1] > p[1]) != (b[1] > p[1])) {
      const std::int64_t side = cross(b, a, p);
      if ((side > 0) == (a[1] > b[1])) in = !in;
    }
  }
  return in;
}

bool onEdge(const std::vector<Point>& ring, Point p) {
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point& a = ring[i];
    const Point& b = ring[(i + 1) % ring.size()];
    if (cross(a, b, p) == 0 && std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) &&
        std::min(a[1], b[1]) <= p[1] && p[1] <= std::max(a[1], b[1])) {
      return true;
    }
  }
  return false;
}

}  // namespace fences

TEST(Pick, RandomConcaveFencesAreCoveredByTheirTrianglesAlone) {
  std::mt19937 random(95);
  std::vector<std::vector<fences::Point>> rings = {
      {{534, 523}, {280, 602}, {470, 508}, {287, 476}, {445, 249}, {523, 374}, {521, 438}, {604, 308}, {586, 343},
       {618, 366}, {716, 413}},
      // Points on a line: straight on, and along a diagonal.
      {{200, 200}, {300, 200}, {400, 200}, {400, 400}, {300, 400}, {200, 400}},
      {{200, 200}, {600, 200}, {600, 300}, {500, 300}, {500, 250}, {400, 250}, {400, 300}, {300, 300}, {300, 250},
       {200, 250}},
      // A reflex point on both diagonals of the square around it: on the
      // edge of either ear it would cut, which it blocks.
      {{200, 200}, {200, 600}, {600, 600}, {600, 200}, {400, 400}},
  };
  for (int k = 0; k < 400; ++k) rings.push_back(fences::simpleFence(random, 5 + k % 10));
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const std::vector<fences::Point>& ring = rings[k];
    SCOPED_TRACE(testing::Message() << "fence " << k << " of " << ring.size() << " points");
    std::vector<int> points;
    for (const fences::Point& p : ring) points.insert(points.end(), {static_cast<int>(p[0]), static_cast<int>(p[1])});
    points.insert(points.end(), {points[0], points[1]});  // the last closes the fence
    const HitRegion region = fenceRegion(points, 0);
    Picker p;
    p.setRegion(&region);
    const std::vector<FenceTriangle>& triangles = p.fenceTriangles();
    EXPECT_EQ(triangles.size(), ring.size() - 2);
    std::int64_t covered = 0;
    for (const FenceTriangle& t : triangles) {
      covered += std::abs(fences::twiceArea({ring[static_cast<std::size_t>(t[0])], ring[static_cast<std::size_t>(t[1])],
                                             ring[static_cast<std::size_t>(t[2])]}));
    }
    EXPECT_EQ(covered, std::abs(fences::twiceArea(ring))) << "twice the areas";
    for (int s = 0; s < 60; ++s) {
      const fences::Point q{static_cast<std::int64_t>(random() % 560) + 170,
                            static_cast<std::int64_t>(random() % 560) + 170};
      if (fences::onEdge(ring, q)) continue;
      EXPECT_EQ(p.inFence(static_cast<int>(q[0]), static_cast<int>(q[1])), fences::inside(ring, q))
          << q[0] << ", " << q[1];
    }
  }
}

TEST(Pick, FenceWindowAndCrossing) {
  const std::vector<int> square = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0};
  for (const int crossing : {0, 1}) {
    const HitRegion region = fenceRegion(square, crossing);
    Picker p;
    p.setRegion(&region);
    p.clear();
    p.pickPolyline(up({{50, 50, 0}, {150, 50, 0}}), false, nullptr, 0, kBottom);
    EXPECT_EQ(p.hit(), crossing) << crossing;
    p.clear();
    p.pickPolygon(up({{10, 10, 0}, {90, 10, 0}, {100, 100, 0}}), 0, kBottom);
    EXPECT_EQ(p.hit(), 1);
  }
}

// Orthographic view of the box -1..1 into a 100 x 100 viewport.
PickView view() {
  PickView v;
  v.combined = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  v.mapping = {(100 - 0.51f) / 2, (100 - 0.51f) / 2, (100 - 0.51f) / 2, (100 - 0.51f) / 2};
  v.left = 0;
  v.top = 0;
  v.right = 99;
  v.bottom = 99;
  return v;
}

TEST(Pick, ClippingAndProjection) {
  // Everything beyond the far plane: not tested.
  const Point3 far[] = {{0, 0, 2}, {0.5f, 0, 3}};
  EXPECT_FALSE(clipAndProject(far, false, false, nullptr, view()).tested);

  // Inside: projected through mapping A and rounded.
  const Point3 inside[] = {{-1, -1, 0}, {1, 1, 0}};
  Projected p = clipAndProject(inside, false, false, nullptr, view());
  ASSERT_TRUE(p.tested);
  EXPECT_EQ(p.points[0].x, 0);
  EXPECT_EQ(p.points[1].x, 99);
  EXPECT_EQ(p.points[1].y, 99);

  // A polyline leaving across x = 1 and coming back: two pieces joined by an
  // invisible segment.
  const Point3 out[] = {{0, 0, 0}, {2, 0, 0}, {0, 0.5f, 0}};
  const int edges[] = {1, 2, 1};
  p = clipAndProject(out, false, false, edges, view());
  ASSERT_TRUE(p.tested);
  ASSERT_EQ(p.points.size(), 4u);
  EXPECT_EQ(p.edges, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(p.points[1].x, 99);  // cut at x = 1
  EXPECT_EQ(p.points[2].x, 99);
  EXPECT_EQ(p.points[1].y, p.points[0].y);
  EXPECT_NE(p.points[2].y, p.points[1].y);

  // The cut point lies where the plane's value is 0, measured from the
  // inside end: (0, 0) to (4, 1) leaves x = 1 at y = 0.25.
  const Point3 slanted[] = {{0, 0, 0}, {4, 1, 0}};
  p = clipAndProject(slanted, false, false, nullptr, view());
  ASSERT_TRUE(p.tested);
  ASSERT_EQ(p.points.size(), 2u);
  EXPECT_EQ(p.points[1].x, 99);
  EXPECT_EQ(p.points[1].y, 62);  // 0.25 * 49.745 + 49.745, rounded
  const Point3 entering[] = {{4, 1, 0}, {0, 0, 0}};
  p = clipAndProject(entering, false, false, nullptr, view());
  ASSERT_TRUE(p.tested);
  ASSERT_EQ(p.points.size(), 2u);
  EXPECT_EQ(p.points[0].y, 62);

  // A polygon across x = 1 is cut to a closed polygon.
  const Point3 triangle[] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}};
  p = clipAndProject(triangle, true, true, nullptr, view());
  ASSERT_TRUE(p.tested);
  EXPECT_EQ(p.points.size(), 4u);
  EXPECT_TRUE(p.closed);
}

TEST(Pick, ObjectPrimitivesThroughClipping) {
  const HitRegion region = pointRegion(50, 50, 1);  // y down: the centre row
  Picker p;
  p.setRegion(&region);
  p.clear();
  // A line through the centre that leaves the view on the right.
  const Point3 line[] = {{-0.5f, 0, 0}, {3, 0, 0}};
  p.pickObjectPolyline(line, false, nullptr, 0, view());
  EXPECT_EQ(p.hit(), 1);
  p.clear();
  const Point3 behind[] = {{-0.5f, 0, 5}, {3, 0, 5}};
  p.pickObjectPolyline(behind, false, nullptr, 0, view());
  EXPECT_EQ(p.hit(), 0);
}

}  // namespace
}  // namespace qlgfx
