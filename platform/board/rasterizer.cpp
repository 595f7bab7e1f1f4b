// The 3D engine's rasterizer (drawing.h): GL 1.1's aliased points,
// diamond-exit lines and polygons, each limited to the window pixels of the
// clip window before it is scanned.
#include <algorithm>
#include <cmath>
#include <utility>

#include "board/drawing.h"
#include "saturating_int.h"

namespace qlp::board {
namespace {

// Triangles are scanned at snapped positions, 1/256 pixel apart, so that
// two triangles sharing an edge cover each pixel along it exactly once.
constexpr std::int64_t kSubPixels = 256;
constexpr std::int64_t kLargestSize = std::int64_t{1} << 20;
// 0xE0040C.
constexpr std::uint32_t kLineSmooth = 0x100;
constexpr std::uint32_t kLineStippleOn = 0x400;
constexpr std::uint32_t kStipplePerSegment = 0x2000;
constexpr std::uint32_t kPointSmooth = 0x10000;
// Smoothed points and lines: each pixel's coverage is the share of its
// 4 x 4 sub-sample positions inside the shape.
constexpr int kSubSamples = 4;

// The share of the sub-samples of the pixel centred at (u, v) for which
// `inside`(x, y) holds.
template <class Inside>
double coverageOf(double u, double v, const Inside& inside) {
  int in = 0;
  for (int sy = 0; sy < kSubSamples; ++sy) {
    const double y = v - 0.5 + (sy + 0.5) / kSubSamples;
    for (int sx = 0; sx < kSubSamples; ++sx) {
      if (inside(u - 0.5 + (sx + 0.5) / kSubSamples, y)) ++in;
    }
  }
  return static_cast<double>(in) / (kSubSamples * kSubSamples);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

std::int64_t floorOf(double x) { return qlSaturatingInt64(std::floor(x)); }

// Positions this far out lie beyond any window; kept within 2^40 of the
// origin, the few pixels a walk adds around them cannot overflow.
constexpr std::int64_t kFar = std::int64_t{1} << 40;
std::int64_t nearFloorOf(double x) { return std::clamp(floorOf(x), -kFar, kFar); }
std::int64_t nearCeilOf(double x) { return std::clamp(qlSaturatingInt64(std::ceil(x)), -kFar, kFar); }

// A width or size in whole pixels: at least 1.
std::int64_t pixelsOf(float size) {
  return std::clamp<std::int64_t>(qlSaturatingInt64(double{size} + 0.5), 1, kLargestSize);
}

// The values a vertex gives its primitive's planes.
Shading::Values valuesOf(const WindowVertex& p) {
  Shading::Values values;
  values[Shading::Z] = p.z;
  values[Shading::Q] = p.q;
  for (unsigned k = 0; k < kAttributes; ++k) values[Shading::kFirstAttribute + k] = p.a[k] * p.q;
  return values;
}

void flatColour(Shading& s, const WindowVertex& of) {
  s.flat = true;
  s.flatValues = of.a;
}

// One edge p -> q of a counter-clockwise triangle at snapped positions: a
// pixel centre (i, j) is inside when K i + B(j) > 0, with K = -256 dy and
// B(j) = dx (256 j - py) + dy px, or = 0 on the edges that own their pixels
// (those going down, and the horizontal ones going left; b = B + 1 on
// those, so that the test is b > 0 either way).
struct Edge {
  std::int64_t px, py, dx, dy;
  bool owns;
};

Edge edgeOf(std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
  const std::int64_t dx = qx - px;
  const std::int64_t dy = qy - py;
  return Edge{px, py, dx, dy, dy < 0 || (dy == 0 && dx < 0)};
}

// An edge walked one row at a time, from row j on: the pixels of the row
// inside it are i > floorDiv(-b, K) where K > 0 and i < ceilDiv(b, -K)
// where K < 0, none at all where K = 0 and b <= 0. floorDiv(-b, |K|) is
// kept as a quotient and a remainder, and both move by the step of -b from
// one row to the next, so a row costs no division; a horizontal edge keeps
// b itself, stepped the same way.
class EdgeWalk {
 public:
  EdgeWalk(const Edge& e, std::int64_t j) {
    const std::int64_t b = e.dx * (kSubPixels * j - e.py) + e.dy * e.px + (e.owns ? 1 : 0);
    const std::int64_t step = -kSubPixels * e.dx;
    if (e.dy == 0) {
      q_ = b;
      qStep_ = -step;
      return;
    }
    lower_ = e.dy < 0;
    m_ = kSubPixels * (lower_ ? -e.dy : e.dy);
    q_ = floorDiv(-b, m_);
    r_ = -b - q_ * m_;
    qStep_ = floorDiv(step, m_);
    rStep_ = step - qStep_ * m_;
  }

  // Narrows [lo, hi] to the pixels of the current row inside the edge.
  void narrow(std::int64_t& lo, std::int64_t& hi) const {
    if (m_ == 0) {
      if (q_ <= 0) hi = lo - 1;
    } else if (lower_) {
      lo = std::max(lo, q_ + 1);
    } else {
      hi = std::min(hi, -q_ - 1);
    }
  }

  // On to the next row.
  void next() {
    q_ += qStep_;
    r_ += rStep_;
    if (r_ >= m_ && m_ != 0) {
      r_ -= m_;
      ++q_;
    }
  }

 private:
  std::int64_t m_ = 0;  // |K|; 0 for a horizontal edge, whose b is q_
  std::int64_t q_ = 0;
  std::int64_t r_ = 0;
  std::int64_t qStep_ = 0;
  std::int64_t rStep_ = 0;
  bool lower_ = false;  // the edge bounds the row's pixels from below
};

}  // namespace

void Drawing::rasterPoint(const WindowVertex& a) {
  const Target& t = target();
  if (!t.drawable) return;
  const std::int64_t n = pixelsOf(s_.pointSize);
  const double half = static_cast<double>(n) / 2;
  const double reach = static_cast<double>(n) + 2;
  if (!(a.u > static_cast<double>(t.iMin) - reach && a.u < static_cast<double>(t.iMax) + reach &&
        a.v > static_cast<double>(t.jMin) - reach && a.v < static_cast<double>(t.jMax) + reach)) {
    return;
  }
  const std::int64_t i0 = nearFloorOf(a.u + 1 - half);
  const std::int64_t j0 = nearFloorOf(a.v + 1 - half);
  Shading shading;
  flatColour(shading, a);
  const Shading::Values values = valuesOf(a);
  for (unsigned k = 0; k < Shading::kValues; ++k) shading.planes[k].a = values[k];
  shading.inverseQ = 1.0 / a.q;
  shading.textured = texture_.prepare() && !t.index;
  if ((s_.rasterControl & kPointSmooth) != 0) {
    // A disc of the point's size around its position.
    const double radius = std::max(double{s_.pointSize}, 0.0) / 2;
    const double r2 = radius * radius;
    const auto inside = [&](double x, double y) { return (x - a.u) * (x - a.u) + (y - a.v) * (y - a.v) <= r2; };
    const std::int64_t jLo = std::max(nearFloorOf(a.v - radius), t.jMin);
    const std::int64_t jHi = std::min(nearFloorOf(a.v + radius) + 1, t.jMax);
    const std::int64_t iLo = std::max(nearFloorOf(a.u - radius), t.iMin);
    const std::int64_t iHi = std::min(nearFloorOf(a.u + radius) + 1, t.iMax);
    for (std::int64_t j = jLo; j <= jHi; ++j) {
      for (std::int64_t i = iLo; i <= iHi; ++i) {
        coverage_ = coverageOf(static_cast<double>(i), static_cast<double>(j), inside);
        if (coverage_ > 0) fragments(j, i, i + 1, shading, false);
      }
    }
    coverage_ = 1.0;
    return;
  }
  const std::int64_t iLo = std::max(i0, t.iMin);
  const std::int64_t iHi = std::min(i0 + n - 1, t.iMax);
  for (std::int64_t j = std::max(j0, t.jMin); j <= std::min(j0 + n - 1, t.jMax); ++j) {
    if (iLo <= iHi) fragments(j, iLo, iHi + 1, shading, false);
  }
}

void Drawing::rasterLine(const WindowVertex& a, const WindowVertex& b, const WindowVertex* flat) {
  const Target& t = target();
  if (!t.drawable) return;
  const double du = b.u - a.u;
  const double dv = b.v - a.v;
  if (du == 0 && dv == 0) return;
  const std::int64_t n = pixelsOf(s_.lineWidth);
  const bool xMajor = std::abs(du) >= std::abs(dv);
  const double m0 = xMajor ? a.u : a.v;
  const double m1 = xMajor ? b.u : b.v;
  const double minor0 = xMajor ? a.v : a.u;
  const double slope = xMajor ? dv / du : du / dv;
  // The pixels whose diamonds the segment leaves: along the major axis,
  // the centres c with m0 < c + 1/2 <= m1 (or the mirror image).
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t step = 1;
  if (m1 > m0) {
    first = nearFloorOf(m0 - 0.5) + 1;
    last = nearFloorOf(m1 - 0.5);
  } else {
    first = nearCeilOf(m0 + 0.5) - 1;
    last = nearCeilOf(m1 + 0.5);
    step = -1;
  }
  // Ends beyond any window: positions this far out count only for the
  // stipple, and keeping them within 2^40 of the origin keeps the distances
  // below (and the walk's bounds) from overflowing.
  first = std::clamp(first, -kFar, kFar);
  last = std::clamp(last, -kFar, kFar);
  if ((last - first) * step < 0) return;
  const std::int64_t count = (last - first) * step + 1;

  Shading shading;
  const Shading::Values fa = valuesOf(a);
  const Shading::Values fb = valuesOf(b);
  for (unsigned k = 0; k < Shading::kValues; ++k) {
    Shading::Plane& p = shading.planes[k];
    const double d = (fb[k] - fa[k]) / (m1 - m0);
    (xMajor ? p.du : p.dv) = d;
    p.a = fa[k] - d * m0;
  }
  if (flat != nullptr) flatColour(shading, *flat);
  if (a.q == b.q) shading.inverseQ = 1.0 / a.q;
  shading.textured = texture_.prepare() && !t.index;

  const bool stipple = (s_.rasterControl & kLineStippleOn) != 0;
  const std::uint64_t repeat = (s_.lineStipple >> 16 & 0xFF) + 1;
  if ((s_.rasterControl & kStipplePerSegment) != 0) s_.stippleCounter = 0;
  const std::uint64_t counter = s_.stippleCounter;
  s_.stippleCounter = static_cast<std::uint32_t>((counter + static_cast<std::uint64_t>(count)) % (16 * repeat));

  if ((s_.rasterControl & kLineSmooth) != 0) {
    // The rectangle of the line's width along the segment; the positions
    // along the major axis it reaches, each with the minor pixels around
    // the segment.
    const double length2 = du * du + dv * dv;
    const double half = static_cast<double>(n) / 2;
    const double reach = half * std::sqrt(length2);
    const auto inside = [&](double x, double y) {
      const double along = (x - a.u) * du + (y - a.v) * dv;
      const double across = (x - a.u) * dv - (y - a.v) * du;
      return along >= 0 && along <= length2 && std::abs(across) <= reach;
    };
    const std::int64_t lo = std::max(nearFloorOf(std::min(m0, m1)) - 1, xMajor ? t.iMin : t.jMin);
    const std::int64_t hi = std::min(nearFloorOf(std::max(m0, m1)) + 2, xMajor ? t.iMax : t.jMax);
    const std::int64_t spread = n / 2 + 2;
    for (std::int64_t p = lo; p <= hi; ++p) {
      const std::int64_t k = (p - first) * step;
      if (stipple && k >= 0 && k < count) {
        const std::uint64_t bit = (counter + static_cast<std::uint64_t>(k)) / repeat % 16;
        if ((s_.lineStipple >> bit & 1) == 0) continue;
      }
      const std::int64_t centre = nearFloorOf(minor0 + (static_cast<double>(p) - m0) * slope + 0.5);
      for (std::int64_t q = centre - spread; q <= centre + spread; ++q) {
        const std::int64_t i = xMajor ? p : q;
        const std::int64_t j = xMajor ? q : p;
        if (i < t.iMin || i > t.iMax || j < t.jMin || j > t.jMax) continue;
        coverage_ = coverageOf(static_cast<double>(i), static_cast<double>(j), inside);
        if (coverage_ > 0) fragments(j, i, i + 1, shading, false);
      }
    }
    coverage_ = 1.0;
    return;
  }
  // Only the positions along the major axis that can reach the clip window
  // are walked.
  const std::int64_t boxLo = (xMajor ? t.iMin : t.jMin) - n;
  const std::int64_t boxHi = (xMajor ? t.iMax : t.jMax) + n;
  std::int64_t kLo = 0;
  std::int64_t kHi = count - 1;
  if (step > 0) {
    kLo = std::max<std::int64_t>(kLo, boxLo - first);
    kHi = std::min<std::int64_t>(kHi, boxHi - first);
  } else {
    kLo = std::max<std::int64_t>(kLo, first - boxHi);
    kHi = std::min<std::int64_t>(kHi, first - boxLo);
  }
  for (std::int64_t k = kLo; k <= kHi; ++k) {
    if (stipple) {
      const std::uint64_t bit = (counter + static_cast<std::uint64_t>(k)) / repeat % 16;
      if ((s_.lineStipple >> bit & 1) == 0) continue;
    }
    const std::int64_t p = first + k * step;
    const std::int64_t centre = nearFloorOf(minor0 + (static_cast<double>(p) - m0) * slope + 0.5);
    const std::int64_t lo = centre - (n - 1) / 2;
    if (xMajor) {
      for (std::int64_t j = std::max(lo, t.jMin); j <= std::min(lo + n - 1, t.jMax); ++j) fragments(j, p, p + 1, shading, false);
    } else {
      const std::int64_t iLo = std::max(lo, t.iMin);
      const std::int64_t iHi = std::min(lo + n - 1, t.iMax);
      if (iLo <= iHi) fragments(p, iLo, iHi + 1, shading, false);
    }
  }
}

void Drawing::rasterTriangle(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c,
                             const WindowVertex* flat) {
  const Target& t = target();
  if (!t.drawable) return;
  const WindowVertex* v[3] = {&a, &b, &c};
  std::int64_t x[3];
  std::int64_t y[3];
  for (unsigned k = 0; k < 3; ++k) {
    x[k] = qlSaturatingInt64(std::nearbyint(v[k]->u * kSubPixels));
    y[k] = qlSaturatingInt64(std::nearbyint(v[k]->v * kSubPixels));
  }
  const std::int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0) return;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
  }

  const Edge edges[3] = {edgeOf(x[0], y[0], x[1], y[1]), edgeOf(x[1], y[1], x[2], y[2]),
                         edgeOf(x[2], y[2], x[0], y[0])};
  const std::int64_t iLo = std::max(t.iMin, ceilDiv(std::min({x[0], x[1], x[2]}), kSubPixels));
  const std::int64_t iHi = std::min(t.iMax, floorDiv(std::max({x[0], x[1], x[2]}), kSubPixels));
  const std::int64_t jLo = std::max(t.jMin, ceilDiv(std::min({y[0], y[1], y[2]}), kSubPixels));
  const std::int64_t jHi = std::min(t.jMax, floorDiv(std::max({y[0], y[1], y[2]}), kSubPixels));
  // The planes are set up at the first row that has a pixel: a triangle
  // that covers no pixel centre (a sliver, one between the centres or one
  // outside the clip window) costs only its edges.
  std::int64_t j = jLo;
  std::int64_t lo = iLo;
  std::int64_t hi = iHi;
  if (iLo > iHi || jLo > jHi) return;
  EdgeWalk walks[3] = {{edges[0], j}, {edges[1], j}, {edges[2], j}};
  for (; j <= jHi; ++j) {
    lo = iLo;
    hi = iHi;
    for (const EdgeWalk& w : walks) w.narrow(lo, hi);
    if (lo <= hi) break;
    for (EdgeWalk& w : walks) w.next();
  }
  if (j > jHi) return;

  Shading shading;
  // The planes through the three vertices' values.
  const double u0 = v[0]->u;
  const double v0 = v[0]->v;
  const double u1 = v[1]->u - u0;
  const double v1 = v[1]->v - v0;
  const double u2 = v[2]->u - u0;
  const double v2 = v[2]->v - v0;
  const double det = u1 * v2 - u2 * v1;
  const Shading::Values f0 = valuesOf(*v[0]);
  const Shading::Values f1 = valuesOf(*v[1]);
  const Shading::Values f2 = valuesOf(*v[2]);
  for (unsigned k = 0; k < Shading::kValues; ++k) {
    Shading::Plane& p = shading.planes[k];
    if (det != 0) {
      p.du = ((f1[k] - f0[k]) * v2 - (f2[k] - f0[k]) * v1) / det;
      p.dv = ((f2[k] - f0[k]) * u1 - (f1[k] - f0[k]) * u2) / det;
    }
    p.a = f0[k] - p.du * u0 - p.dv * v0;
  }
  if (flat != nullptr) flatColour(shading, *flat);
  if (v[0]->q == v[1]->q && v[0]->q == v[2]->q) shading.inverseQ = 1.0 / v[0]->q;
  shading.textured = texture_.prepare() && !t.index;

  fragments(j, lo, hi + 1, shading, true);
  for (++j; j <= jHi; ++j) {
    lo = iLo;
    hi = iHi;
    for (EdgeWalk& w : walks) {
      w.next();
      w.narrow(lo, hi);
    }
    if (lo <= hi) fragments(j, lo, hi + 1, shading, true);
  }
}

}  // namespace qlp::board
