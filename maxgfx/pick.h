// Pick mode: hit testing window-coordinate primitives against the host's
// hit region, the fence triangulation, and the clipping and projection of
// object-coordinate primitives on the host's thread.
#pragma once

#include <host/gfx.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qlgfx {

using FenceTriangle = std::array<int, 3>;  // indices into the fence's points

// Triangulates the polygon of `count` points (pairs of x, y) by cutting
// ears: a vertex is cut off with its two neighbours only when its corner
// turns the polygon's way and no other point of the polygon lies in the
// triangle they make, so the triangles cover a simple polygon exactly; the
// whole fence is kept, however many triangles it takes.
std::vector<FenceTriangle> TriangulateFence(const int* points, int count);

// The viewport and mapping a projection uses.
struct ViewMapping {
  float xScale = 0, yScale = 0, xOffset = 0, yOffset = 0;
};
struct PickView {
  std::array<float, 16> combined{};  // C, row after row
  ViewMapping mapping;                // mapping A
  int left = 0, top = 0, right = 10, bottom = 10;
  bool zBuffer = false;
  bool perspective = false;
};

// A homogeneous point and its clip flags.
struct ClipPoint {
  double x, y, z, w;
};
std::uint32_t clipFlags(const ClipPoint& p);
ClipPoint transformPoint(const Point3& p, const std::array<float, 16>& c);

class Picker {
 public:
  void clear() {
    hit_ = 0;
    distance_ = 0xFFFFFFFFu;
  }
  int hit() const { return hit_; }
  std::uint32_t distance() const { return distance_; }
  const HitRegion* region() const { return region_; }
  // Keeps the region; a fence is triangulated over its first points - 1
  // points (fewer than 2 points give no triangles).
  void setRegion(const HitRegion* region);
  const std::vector<FenceTriangle>& fenceTriangles() const { return fence_; }

  // Points in OpenGL window coordinates (y up); `viewportBottom` flips them.
  void pickPolygon(std::span<const IPoint3> points, int limits, int viewportBottom);
  void pickPolyline(std::span<const IPoint3> points, bool closed, const int* edges, int limits, int viewportBottom);

  // Object-coordinate primitives: clipped and projected, then tested.
  void pickObjectPolyline(std::span<const Point3> points, bool closed, const int* edges, int limits,
                          const PickView& view);
  void pickObjectPolygon(std::span<const Point3> points, int limits, const PickView& view);

  // The point lies in one of the fence triangles (edges count as inside).
  bool inFence(int x, int y) const;

 private:
  // Flipped copy and the bounding-rectangle test; false when nothing can hit.
  bool start(std::span<const IPoint3> points, int viewportBottom, std::vector<IPoint3>& flipped) const;
  bool fenceHit(const std::vector<IPoint3>& points) const;

  int hit_ = 0;
  std::uint32_t distance_ = 0;
  const HitRegion* region_ = nullptr;
  std::vector<FenceTriangle> fence_;
};

// Clips a polyline (open or closed) or a polygon against the planes its
// points lie beyond, and projects the result through mapping A. Empty when
// every point lies beyond one plane. For polylines `edges` receives an edge
// word per segment (joins 0; given edges kept, otherwise 1) and the result
// is open.
struct Projected {
  std::vector<IPoint3> points;
  std::vector<int> edges;
  bool closed = false;
  bool tested = false;  // false: nothing to test
};
Projected clipAndProject(std::span<const Point3> points, bool polygon, bool closed, const int* edges,
                         const PickView& view);

}  // namespace qlgfx
