// The host's region calls that hit testing uses, and its assertion record.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "host/gfx.h"
#include "host/tab.h"

namespace {

// (b - a) x (p - a) in 64 bits.
std::int64_t cross(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t px,
                   std::int64_t py) {
  // The sign tells on which side of a-b the point lies, and 0 means on its line. For a = (0, 0), b
  // = (10, 0), the point (3, 5) gives 50 and (3, -5) gives -50.
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

bool inRect(const RECT& r, std::int64_t x, std::int64_t y) {
  // All four edges belong to the rectangle, right and bottom too, unlike in PtInRect. One with
  // left greater than right contains nothing.
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Whether segments p0-p1 and q0-q1 meet (touching counts).
bool segmentsMeet(const std::int64_t* p0, const std::int64_t* p1, const std::int64_t* q0, const std::int64_t* q1) {
  const auto side = [](const std::int64_t* a, const std::int64_t* b, const std::int64_t* c) {
    const std::int64_t v = cross(a[0], a[1], b[0], b[1], c[0], c[1]);
    // Reduced to -1, 0 or 1, so the products of sides below stay small.
    return (v > 0) - (v < 0);
  };
  // A bounding-box test, which says that c lies on a-b only when side has already found it on the
  // same line.
  const auto within = [](const std::int64_t* a, const std::int64_t* b, const std::int64_t* c) {
    return std::min(a[0], b[0]) <= c[0] && c[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= c[1] &&
           c[1] <= std::max(a[1], b[1]);
  };
  const int d1 = side(q0, q1, p0), d2 = side(q0, q1, p1), d3 = side(p0, p1, q0), d4 = side(p0, p1, q1);
  // Each segment has its ends strictly on opposite sides of the other, so they cross at an inner
  // point. Touching and overlapping segments give a 0 and are left to the next test.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && within(q0, q1, p0)) || (d2 == 0 && within(q0, q1, p1)) || (d3 == 0 && within(p0, p1, q0)) ||
         (d4 == 0 && within(p0, p1, q1));
}

// The squared distance of (x, y) from the segment, and the nearest point's
// parameter.
double segmentDistance(double x, double y, const int* p0, const int* p1) {
  const double dx = static_cast<double>(p1[0]) - p0[0], dy = static_cast<double>(p1[1]) - p0[1];
  const double length2 = dx * dx + dy * dy;
  // A segment of length 0 is treated as the point p0.
  double t = length2 > 0 ? ((x - p0[0]) * dx + (y - p0[1]) * dy) / length2 : 0.0;
  // Beyond an end, the nearest point is that end: for (5, 3) and the segment (0, 0)-(4, 0), t is
  // 20 / 16 = 1.25 and becomes 1, so the distance is measured from (4, 0).
  t = std::clamp(t, 0.0, 1.0);
  const double nx = p0[0] + t * dx - x, ny = p0[1] + t * dy - y;
  // The root is taken here, so callers compare the result directly with a radius or round it to
  // whole units.
  return std::sqrt(nx * nx + ny * ny);
}

struct Asserts {
  std::mutex mutex;
  std::vector<qlhost::HostAssert> list;
};
Asserts& asserts() {
  // Never freed, so assertions can still be recorded during static destruction.
  static Asserts& a = *new Asserts;
  return a;
}

}  // namespace

extern "C" {

int pointInRegion(int x, int y, const HitRegion* region) {
  if (region == nullptr) return 0;
  switch (region->type) {
    case POINT_RGN:
      // The region is a square with size as its half side, edges included: size 3 around (10, 10)
      // covers 7 to 13 on both axes.
      return std::abs(std::int64_t{x} - region->point.x) <= region->size &&
             std::abs(std::int64_t{y} - region->point.y) <= region->size;
    case RECT_RGN:
      return inRect(region->rect, x, y);
    case CIRCLE_RGN: {
      const std::int64_t dx = std::int64_t{x} - region->circle.x, dy = std::int64_t{y} - region->circle.y;
      const std::int64_t r = region->circle.radius;
      // Comparing squares avoids a root; points exactly on the circle count as hits.
      return dx * dx + dy * dy <= r * r;
    }
    default:
      return 0;
  }
}

// Takes the side of p against each edge in turn. Mixed signs mean outside; since either sign alone
// will do, the winding of the triangle doesn't matter, and a 0 beside them puts p on an edge,
// which counts as inside.
int insideTriangle(const IPoint3& a, const IPoint3& b, const IPoint3& c, const IPoint3& p) {
  const std::int64_t d1 = cross(a.x, a.y, b.x, b.y, p.x, p.y);
  const std::int64_t d2 = cross(b.x, b.y, c.x, c.y, p.x, p.y);
  const std::int64_t d3 = cross(c.x, c.y, a.x, a.y, p.x, p.y);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  if (negative && positive) return 0;
  if (!negative && !positive) {
    // A triangle without area: the point on one of its edges.
    const std::int64_t pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y}, pc[2] = {c.x, c.y}, pp[2] = {p.x, p.y};
    // Passing p as both ends makes a segment of one point, which meets an edge exactly when p lies
    // on it.
    return segmentsMeet(pa, pb, pp, pp) || segmentsMeet(pb, pc, pp, pp) || segmentsMeet(pc, pa, pp, pp);
  }
  return 1;
}

// Interpolates z by weighting each vertex with the area opposite it. For a = (0, 0, 0), b = (10,
// 0, 100), c = (0, 10, 50) and p = (5, 5), the weights are 0, 0.5 and 0.5, so z is 75.
int getZfromTriangle(const IPoint3& a, const IPoint3& b, const IPoint3& c, const IPoint3& p) {
  const double area = double(cross(a.x, a.y, b.x, b.y, c.x, c.y));
  // Without area the weights would divide by 0, so the z of the vertex nearest in x and y is used;
  // on a tie the earlier vertex stays.
  if (area == 0.0) {
    const auto d2 = [&](const IPoint3& v) {
      return (static_cast<double>(v.x) - p.x) * (static_cast<double>(v.x) - p.x) + (static_cast<double>(v.y) - p.y) * (static_cast<double>(v.y) - p.y);
    };
    const IPoint3* nearest = &a;
    if (d2(b) < d2(*nearest)) nearest = &b;
    if (d2(c) < d2(*nearest)) nearest = &c;
    return nearest->z;
  }
  // Both areas are signed, so their ratio is the same for either winding.
  const double wa = double(cross(b.x, b.y, c.x, c.y, p.x, p.y)) / area;
  const double wb = double(cross(c.x, c.y, a.x, a.y, p.x, p.y)) / area;
  const double wc = 1.0 - wa - wb;
  const double z = wa * a.z + wb * b.z + wc * c.z;
  // A point outside the triangle extrapolates its plane and can leave the int range, so the value
  // is clamped before the cast.
  return static_cast<int>(std::clamp(std::nearbyint(z), double{INT32_MIN}, double{INT32_MAX}));
}

void getRegionRect(const HitRegion* region, RECT* rect) {
  if (region == nullptr || rect == nullptr) return;
  switch (region->type) {
    case POINT_RGN:
      *rect = {region->point.x - region->size, region->point.y - region->size, region->point.x + region->size,
               region->point.y + region->size};
      return;
    case RECT_RGN:
      *rect = region->rect;
      return;
    case CIRCLE_RGN:
      *rect = {region->circle.x - region->circle.radius, region->circle.y - region->circle.radius,
               region->circle.x + region->circle.radius, region->circle.y + region->circle.radius};
      return;
    case FENCE_RGN: {
      *rect = {0, 0, 0, 0};
      // A fence without points keeps the zero rectangle set above.
      if (region->fence == nullptr || region->size <= 0) return;
      *rect = {region->fence[0], region->fence[1], region->fence[0], region->fence[1]};
      // The fence holds x, y pairs and size counts the points: with size 3 the last pair read is
      // elements 4 and 5. The rectangle starts as the first point, so the loop begins at the
      // second.
      for (int i = 1; i < region->size; ++i) {
        rect->left = std::min(rect->left, region->fence[2 * i]);
        rect->right = std::max(rect->right, region->fence[2 * i]);
        rect->top = std::min(rect->top, region->fence[2 * i + 1]);
        rect->bottom = std::max(rect->bottom, region->fence[2 * i + 1]);
      }
      return;
    }
    default:
      *rect = {0, 0, 0, 0};
  }
}

int segCrossesRect(const RECT* rect, const int* p0, const int* p1) {
  if (rect == nullptr || p0 == nullptr || p1 == nullptr) return 0;
  // Catches a segment lying wholly inside, which meets none of the edges tested below.
  if (inRect(*rect, p0[0], p0[1]) || inRect(*rect, p1[0], p1[1])) return 1;
  const std::int64_t a[2] = {p0[0], p0[1]}, b[2] = {p1[0], p1[1]};
  const std::int64_t corners[4][2] = {
      {rect->left, rect->top}, {rect->right, rect->top}, {rect->right, rect->bottom}, {rect->left, rect->bottom}};
  for (int i = 0; i < 4; ++i) {
    // The remainder closes the outline: after corner 3 comes corner 0.
    if (segmentsMeet(a, b, corners[i], corners[(i + 1) % 4])) return 1;
  }
  return 0;
}

// The line is not extended past its two points.
int lineCrossesRect(const RECT* rect, const int* p0, const int* p1) { return segCrossesRect(rect, p0, p1); }

int segCrossesCircle(int cx, int cy, int radius, const int* p0, const int* p1) {
  if (p0 == nullptr || p1 == nullptr) return 0;
  // The disc is filled, so a segment wholly inside the circle counts too.
  return segmentDistance(cx, cy, p0, p1) <= radius;
}

int distToLine(int x, int y, const int* p0, const int* p1) {
  if (p0 == nullptr || p1 == nullptr) return 0;
  // Capped so that the cast to int below stays in range.
  const double d = std::min(segmentDistance(x, y, p0, p1), double{INT32_MAX});
  const int rounded = static_cast<int>(std::nearbyint(d));
  // The sign gives the side: from (0, 0) to (10, 0), the point (4, 3) yields 3 and (4, -3) yields
  // -3. A distance that rounds to 0 carries no side.
  return cross(p0[0], p0[1], p1[0], p1[1], x, y) < 0 ? -rounded : rounded;
}

// Only records the failure; the caller carries on afterwards.
void assert1(int line, const char* file) {
  Asserts& a = asserts();
  std::lock_guard lock(a.mutex);
  a.list.push_back({line, file != nullptr ? file : ""});
}

}  // extern "C"

namespace qlhost {

std::vector<HostAssert> takeAsserts() {
  Asserts& a = asserts();
  std::lock_guard lock(a.mutex);
  // Taking and emptying the list under one lock hands each record to a single caller.
  return std::exchange(a.list, {});
}

}  // namespace qlhost
