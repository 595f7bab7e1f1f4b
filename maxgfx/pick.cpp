#include "pick.h"

#include <saturating_int.h>

#include <algorithm>
#include <cmath>

namespace qlgfx {

namespace {

struct Vec {
  std::int64_t x, y;
};

std::int64_t cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

Vec fencePoint(const int* points, int index) { return {points[2 * index], points[2 * index + 1]}; }
Vec minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }

std::int64_t dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// The fence as a ring cut ear by ear: each vertex's neighbours, how it
// turns, and whether it is an ear: it turns the fence's way or goes
// straight on, and the triangle it makes with its neighbours holds no
// other fence point, on its edges neither.
class EarRing {
 public:
  EarRing(const int* points, std::vector<int> index) : points_(points), index_(std::move(index)) {
    const int n = size();
    next_.resize(static_cast<std::size_t>(n));
    prev_.resize(static_cast<std::size_t>(n));
    turn_.resize(static_cast<std::size_t>(n));
    ear_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      next_[at(i)] = (i + 1) % n;
      prev_[at(i)] = (i + n - 1) % n;
    }
    for (int i = 0; i < n; ++i) turn_[at(i)] = turnOf(i);
    for (int i = 0; i < n; ++i) ear_[at(i)] = isEar(i);
  }

  int size() const { return static_cast<int>(index_.size()); }
  int next(int i) const { return next_[at(i)]; }
  int prev(int i) const { return prev_[at(i)]; }
  bool ear(int i) const { return ear_[at(i)]; }
  bool convex(int i) const { return turn_[at(i)] != Turn::Back; }
  FenceTriangle triangle(int i) const { return {index_[at(prev(i))], index_[at(i)], index_[at(next(i))]}; }

  // Whether each vertex left is an ear, asked anew: a cut settles its
  // neighbours only, though a vertex farther on may hold no more.
  void refresh(int from) {
    int v = from;
    do {
      ear_[at(v)] = isEar(v);
      v = next(v);
    } while (v != from);
  }

  // Takes vertex i out; its neighbours turn and hold anew.
  void cut(int i) {
    const int a = prev(i), c = next(i);
    next_[at(a)] = c;
    prev_[at(c)] = a;
    for (const int v : {a, c}) turn_[at(v)] = turnOf(v);
    for (const int v : {a, c}) ear_[at(v)] = isEar(v);
  }

 private:
  static std::size_t at(int i) { return static_cast<std::size_t>(i); }
  Vec point(int i) const { return fencePoint(points_, index_[at(i)]); }

  // The fence runs clockwise with y up (cross products of its turns
  // negative), as the caller orders it.
  enum class Turn : char { Back, Straight, Way };
  Turn turnOf(int i) const {
    const Vec in = minus(point(i), point(prev(i)));
    const Vec out = minus(point(next(i)), point(i));
    const std::int64_t turn = cross(in, out);
    if (turn < 0) return Turn::Way;
    return turn == 0 && dot(in, out) > 0 ? Turn::Straight : Turn::Back;
  }

  bool isEar(int i) const {
    if (!convex(i)) return false;
    const int a = prev(i), c = next(i);
    const Vec pa = point(a), pb = point(i), pc = point(c);
    // When any point of the fence lies in the triangle, one that does not
    // turn the fence's way does: only those are looked at. A point where a
    // corner is does not count.
    for (int v = next(c); v != a; v = next(v)) {
      if (turn_[at(v)] == Turn::Way) continue;
      const Vec p = point(v);
      if ((p.x == pa.x && p.y == pa.y) || (p.x == pb.x && p.y == pb.y) || (p.x == pc.x && p.y == pc.y)) continue;
      if (cross(minus(pb, pa), minus(p, pa)) <= 0 && cross(minus(pc, pb), minus(p, pb)) <= 0 &&
          cross(minus(pa, pc), minus(p, pc)) <= 0) {
        return false;
      }
    }
    return true;
  }

  const int* points_;
  std::vector<int> index_;
  std::vector<int> next_, prev_;
  std::vector<Turn> turn_;
  std::vector<char> ear_;
};

int roundToInt(double v) { return qlSaturatingInt32(std::round(v)); }

// The value whose sign tells which side of a plane (by flag bit) a point is.
double planeDistance(const ClipPoint& p, std::uint32_t plane) {
  switch (plane) {
    case 0x100: return p.w + p.x;
    case 0x200: return p.w - p.x;
    case 0x400: return p.w + p.y;
    case 0x800: return p.w - p.y;
    case 0x1000: return p.w + p.z;
    default: return p.w - p.z;
  }
}

ClipPoint cut(const ClipPoint& start, const ClipPoint& end, double d0, double d1) {
  const double t = d1 / (d1 - d0);
  return {start.x * t + end.x * (1 - t), start.y * t + end.y * (1 - t), start.z * t + end.z * (1 - t),
          start.w * t + end.w * (1 - t)};
}

std::uint32_t flagsOf(const std::vector<ClipPoint>& points, bool all) {
  std::uint32_t f = all ? 0xFFFFFFFFu : 0u;
  for (const ClipPoint& p : points) f = all ? (f & clipFlags(p)) : (f | clipFlags(p));
  return points.empty() ? 0u : f;
}

std::vector<ClipPoint> clipPolygon(const std::vector<ClipPoint>& in, std::uint32_t plane) {
  std::vector<ClipPoint> out;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ClipPoint& a = in[i];
    const ClipPoint& b = in[(i + 1) % n];
    const double da = planeDistance(a, plane), db = planeDistance(b, plane);
    if (da >= 0) out.push_back(a);
    if ((da >= 0) != (db >= 0)) out.push_back(cut(a, b, da, db));
  }
  return out;
}

// An open polyline against one plane; each kept piece keeps its edge word
// and pieces are joined by segments of edge word 0.
void clipPolyline(std::vector<ClipPoint>& points, std::vector<int>& edges, std::uint32_t plane) {
  std::vector<ClipPoint> out;
  std::vector<int> outEdges;
  std::size_t lastEnd = SIZE_MAX;  // the vertex the output ends at, when not cut
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const ClipPoint& a = points[i];
    const ClipPoint& b = points[i + 1];
    const double da = planeDistance(a, plane), db = planeDistance(b, plane);
    if (da < 0 && db < 0) continue;
    const bool startCut = da < 0, endCut = db < 0;
    const ClipPoint start = startCut ? cut(a, b, da, db) : a;
    const ClipPoint end = endCut ? cut(a, b, da, db) : b;
    if (out.empty()) {
      out.push_back(start);
    } else if (startCut || lastEnd != i) {
      out.push_back(start);
      outEdges.push_back(0);
    }
    out.push_back(end);
    outEdges.push_back(edges[i]);
    lastEnd = endCut ? SIZE_MAX : i + 1;
  }
  points = std::move(out);
  edges = std::move(outEdges);
}

IPoint3 project(const ClipPoint& p, const PickView& view) {
  double x = p.x, y = p.y;
  if (p.w != 0) {
    x /= p.w;
    y /= p.w;
  }
  // Clamped to the view rectangle, its edges taken in order whatever the
  // host made of them.
  const auto [left, right] = std::minmax(view.left, view.right);
  const auto [top, bottom] = std::minmax(view.top, view.bottom);
  IPoint3 r;
  r.x = std::clamp(roundToInt(x * view.mapping.xScale + view.mapping.xOffset), left, right);
  r.y = std::clamp(roundToInt(y * view.mapping.yScale + view.mapping.yOffset), top, bottom);
  if (view.zBuffer) r.z = roundToInt(((view.perspective && p.w != 0 ? p.z / p.w : p.z) + 1.0) * 32767.5);
  return r;
}

// The points' bounds, edges included.
RECT boundsOf(const std::vector<IPoint3>& points) {
  RECT r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const IPoint3& p : points) {
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.top = std::min(r.top, p.y);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

// Rectangles whose edges and corners count as inside, as the host counts a
// region's: touching at an edge or a corner is meeting.
bool intersects(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) <= std::min(a.right, b.right) &&
         std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
}

bool inRegion(const IPoint3& p, const HitRegion* region) { return pointInRegion(p.x, p.y, region) != 0; }

}  // namespace

std::vector<FenceTriangle> TriangulateFence(const int* points, int count) {
  std::vector<FenceTriangle> out;
  if (points == nullptr || count < 3) return out;
  // The fence's points, each once where it repeats the one before it, in
  // the order that runs clockwise with y up.
  std::vector<int> index;
  for (int i = 0; i < count; ++i) {
    const Vec p = fencePoint(points, i);
    const bool repeated = !index.empty() && [&] {
      const Vec q = fencePoint(points, index.back());
      return p.x == q.x && p.y == q.y;
    }();
    if (!repeated) index.push_back(i);
  }
  while (index.size() > 1) {
    const Vec first = fencePoint(points, index.front()), last = fencePoint(points, index.back());
    if (first.x != last.x || first.y != last.y) break;
    index.pop_back();
  }
  if (index.size() < 3) return out;
  std::int64_t area = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    area += cross(fencePoint(points, index[i]), fencePoint(points, index[(i + 1) % index.size()]));
  }
  if (area > 0) std::reverse(index.begin(), index.end());

  // Ear by ear, each search going on from the vertex after the last ear (a
  // convex fence gives the fan about its first vertex). A simple fence
  // always has an ear; one that crosses itself may have none left, and
  // then the first vertex that turns its way is cut all the same.
  EarRing ring(points, std::move(index));
  int left = ring.size();
  int v = 1 % left;
  const auto findEar = [&] {
    for (int tried = 0; tried < left; ++tried, v = ring.next(v)) {
      if (ring.ear(v)) return true;
    }
    return false;
  };
  while (left > 3) {
    if (!findEar()) {
      ring.refresh(v);
      if (!findEar()) {
        for (int tried = 0; tried < left && !ring.convex(v); ++tried) v = ring.next(v);
      }
    }
    out.push_back(ring.triangle(v));
    const int after = ring.next(v);
    ring.cut(v);
    v = after;
    --left;
  }
  out.push_back(ring.triangle(v));
  return out;
}

std::uint32_t clipFlags(const ClipPoint& p) {
  std::uint32_t f = 0;
  if (p.w + p.x < 0) f |= 0x100;
  if (p.w - p.x < 0) f |= 0x200;
  if (p.w + p.y < 0) f |= 0x400;
  if (p.w - p.y < 0) f |= 0x800;
  if (p.z + p.w < 0) f |= 0x1000;
  if (p.w - p.z < 0) f |= 0x2000;
  return f;
}

ClipPoint transformPoint(const Point3& p, const std::array<float, 16>& c) {
  double out[4];
  for (int j = 0; j < 4; ++j) {
    out[j] = double{p.x} * c[static_cast<std::size_t>(j)] + double{p.y} * c[static_cast<std::size_t>(4 + j)] +
             double{p.z} * c[static_cast<std::size_t>(8 + j)] + c[static_cast<std::size_t>(12 + j)];
  }
  return {out[0], out[1], out[2], out[3]};
}

Projected clipAndProject(std::span<const Point3> points, bool polygon, bool closed, const int* edges,
                         const PickView& view) {
  Projected r;
  if (points.empty()) return r;
  std::vector<ClipPoint> clip;
  clip.reserve(points.size() + 1);
  for (const Point3& p : points) clip.push_back(transformPoint(p, view.combined));
  if (flagsOf(clip, true) != 0) return r;
  std::uint32_t any = flagsOf(clip, false);
  const std::size_t n = points.size();
  if (any == 0) {
    for (const ClipPoint& p : clip) r.points.push_back(project(p, view));
    // One edge word a segment: an open polyline has one fewer than points.
    if (edges != nullptr) r.edges.assign(edges, edges + (closed || polygon ? n : n - 1));
    r.closed = closed;
    r.tested = true;
    return r;
  }
  std::vector<int> segmentEdges;
  if (!polygon) {
    if (closed) clip.push_back(clip[0]);
    for (std::size_t i = 0; i + 1 < clip.size(); ++i) segmentEdges.push_back(edges != nullptr ? edges[i] : 1);
  }
  for (std::uint32_t plane = 0x100; plane <= 0x2000; plane <<= 1) {
    if ((any & plane) == 0) continue;
    if (polygon) {
      clip = clipPolygon(clip, plane);
    } else {
      clipPolyline(clip, segmentEdges, plane);
    }
    if (clip.empty()) return r;
    any = flagsOf(clip, false);
  }
  for (const ClipPoint& p : clip) r.points.push_back(project(p, view));
  r.edges = std::move(segmentEdges);
  r.closed = polygon;
  r.tested = true;
  return r;
}

void Picker::setRegion(const HitRegion* region) {
  region_ = region;
  fence_.clear();
  if (region != nullptr && region->type == FENCE_RGN && region->size >= 2) {
    fence_ = TriangulateFence(region->fence, region->size - 1);
  }
}

bool Picker::inFence(int x, int y) const {
  if (region_ == nullptr || region_->fence == nullptr) return false;
  const Vec p{x, y};
  for (const FenceTriangle& t : fence_) {
    const Vec a = fencePoint(region_->fence, t[0]);
    Vec b = fencePoint(region_->fence, t[1]);
    Vec c = fencePoint(region_->fence, t[2]);
    if (cross(minus(b, a), minus(c, a)) > 0) std::swap(b, c);
    if (cross(minus(b, a), minus(p, a)) <= 0 && cross(minus(c, b), minus(p, b)) <= 0 &&
        cross(minus(a, c), minus(p, c)) <= 0) {
      return true;
    }
  }
  return false;
}

bool Picker::start(std::span<const IPoint3> points, int viewportBottom, std::vector<IPoint3>& flipped) const {
  if (region_ == nullptr || points.empty()) return false;
  flipped.assign(points.begin(), points.end());
  for (IPoint3& p : flipped) p.y = viewportBottom - p.y;
  RECT regionRect{};
  getRegionRect(region_, &regionRect);
  return intersects(boundsOf(flipped), regionRect);
}

bool Picker::fenceHit(const std::vector<IPoint3>& points) const {
  const auto inside = [&](const IPoint3& p) { return inFence(p.x, p.y); };
  return region_->crossing != 0 ? std::any_of(points.begin(), points.end(), inside)
                                : std::all_of(points.begin(), points.end(), inside);
}

void Picker::pickPolygon(std::span<const IPoint3> points, int limits, int viewportBottom) {
  std::vector<IPoint3> p;
  if (!start(points, viewportBottom, p)) return;
  const HitRegion* r = region_;
  const std::size_t n = p.size();
  bool hit = false;
  const auto inFan = [&](const IPoint3& q) {
    for (std::size_t i = 2; i < n; ++i) {
      if (insideTriangle(p[0], p[i - 1], p[i], q) != 0) return true;
    }
    return false;
  };
  switch (r->type) {
    case FENCE_RGN:
      hit = fenceHit(p);
      break;
    case POINT_RGN: {
      const IPoint3 pick{r->point.x, r->point.y, 0};
      for (std::size_t i = 2; i < n; ++i) {
        if (insideTriangle(p[0], p[i - 1], p[i], pick) == 0) continue;
        hit = true;
        if ((limits & 0x20) != 0) {
          distance_ = std::min(distance_, static_cast<std::uint32_t>(getZfromTriangle(p[0], p[i - 1], p[i], pick)));
        }
      }
      break;
    }
    case RECT_RGN:
    case CIRCLE_RGN: {
      const auto inside = [&](const IPoint3& q) { return inRegion(q, r); };
      if (r->crossing == 0) {
        hit = std::all_of(p.begin(), p.end(), inside);
        break;
      }
      if (std::any_of(p.begin(), p.end(), inside)) {
        hit = true;
        break;
      }
      if (r->type == RECT_RGN) {
        const IPoint3 corners[4] = {{r->rect.left, r->rect.top, 0},
                                    {r->rect.left, r->rect.bottom, 0},
                                    {r->rect.right, r->rect.top, 0},
                                    {r->rect.right, r->rect.bottom, 0}};
        for (const IPoint3& c : corners) hit = hit || inFan(c);
      }
      for (std::size_t i = 0; i < n && !hit; ++i) {
        const int a[2] = {p[i].x, p[i].y}, b[2] = {p[(i + 1) % n].x, p[(i + 1) % n].y};
        hit = r->type == RECT_RGN ? segCrossesRect(&r->rect, a, b) != 0
                                  : segCrossesCircle(r->circle.x, r->circle.y, r->circle.radius, a, b) != 0;
      }
      break;
    }
    default:
      break;
  }
  if (hit) hit_ = 1;
}

void Picker::pickPolyline(std::span<const IPoint3> points, bool closed, const int* edges, int limits,
                          int viewportBottom) {
  std::vector<IPoint3> p;
  if (!start(points, viewportBottom, p)) return;
  const HitRegion* r = region_;
  if (r->type == FENCE_RGN) {
    if (fenceHit(p)) hit_ = 1;
    return;
  }
  if (r->type != POINT_RGN && r->crossing == 0) {
    if ((r->type == RECT_RGN || r->type == CIRCLE_RGN) &&
        std::all_of(p.begin(), p.end(), [&](const IPoint3& q) { return inRegion(q, r); })) {
      hit_ = 1;
    }
    return;
  }
  // Closing works on the copy: the host's arrays stay as they are.
  // Each segment reads its own edge word only (an open polyline has one
  // fewer than its points).
  std::vector<int> e;
  if (edges != nullptr) e.assign(edges, edges + (closed ? points.size() : points.size() - 1));
  if (closed) p.push_back(p[0]);
  const bool allEdges = (limits & 0x4000) != 0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (edges != nullptr && (e[i] == 0 || (e[i] == 2 && !allEdges))) continue;
    const int a[2] = {p[i].x, p[i].y}, b[2] = {p[i + 1].x, p[i + 1].y};
    switch (r->type) {
      case POINT_RGN: {
        const std::int64_t d = std::abs(std::int64_t{distToLine(r->point.x, r->point.y, a, b)});
        if (d <= r->size) {
          hit_ = 1;
          distance_ = std::min(distance_, static_cast<std::uint32_t>(d));
        }
        break;
      }
      case RECT_RGN:
        if (inRegion(p[i], r) || inRegion(p[i + 1], r) || lineCrossesRect(&r->rect, a, b) != 0) hit_ = 1;
        break;
      case CIRCLE_RGN:
        if (inRegion(p[i], r) || inRegion(p[i + 1], r) ||
            segCrossesCircle(r->circle.x, r->circle.y, r->circle.radius, a, b) != 0) {
          hit_ = 1;
        }
        break;
      default:
        break;
    }
  }
}

void Picker::pickObjectPolyline(std::span<const Point3> points, bool closed, const int* edges, int limits,
                                const PickView& view) {
  const Projected p = clipAndProject(points, false, closed, edges, view);
  if (!p.tested) return;
  pickPolyline(p.points, p.closed, p.edges.empty() ? nullptr : p.edges.data(), limits, view.bottom);
}

void Picker::pickObjectPolygon(std::span<const Point3> points, int limits, const PickView& view) {
  const Projected p = clipAndProject(points, true, true, nullptr, view);
  if (!p.tested) return;
  pickPolygon(p.points, limits, view.bottom);
}

}  // namespace qlgfx
