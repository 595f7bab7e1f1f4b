// The 3D engine's rasterizer (drawing.h): GL 1.1's aliased points,
// diamond-exit lines and polygons, each limited to the window pixels of the
// clip window before it is scanned.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "board/drawing.h"
#include "board/lanes.h"
#include "board/machine_internal.h"
#include "board/triangle_scan.h"
#include "saturating_int.h"

namespace qlp::board {
namespace {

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

// A triangle's planes through its vertices' first `count` values (Z, Q,
// then the attributes times q), as rasterScanned sums each, four values
// side by side.
__attribute__((target("avx2"))) void planeFours(const WindowVertex* const (&v)[3], double u0, double v0, double u1,
                                                double v1, double u2, double v2, double det, unsigned count,
                                                Shading& shading) {
  // Each vertex's values, in lanes of four: the attributes from their
  // floats, each times q as valuesOf takes it.
  constexpr unsigned kRows = (Shading::kValues + 3) / 4;
  __m256d f[3][kRows];
  for (unsigned m = 0; m < 3; ++m) {
    // Read where they lie, the last row's fourth value 0.
    const float* const a = v[m]->a.data();
    static_assert(kAttributes == 13 && kRows == 4);
    const __m256d q = _mm256_set1_pd(v[m]->q);
    f[m][0] = _mm256_set_pd(double{a[1]} * v[m]->q, double{a[0]} * v[m]->q, v[m]->q, v[m]->z);
    f[m][1] = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(a + 2)), q);
    f[m][2] = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(a + 6)), q);
    f[m][3] = _mm256_mul_pd(_mm256_cvtps_pd(_mm_set_ps(0.0f, a[12], a[11], a[10])), q);
  }
  const __m256d lanesU0 = _mm256_set1_pd(u0);
  const __m256d lanesV0 = _mm256_set1_pd(v0);
  const __m256d lanesU1 = _mm256_set1_pd(u1);
  const __m256d lanesV1 = _mm256_set1_pd(v1);
  const __m256d lanesU2 = _mm256_set1_pd(u2);
  const __m256d lanesV2 = _mm256_set1_pd(v2);
  const __m256d lanesDet = _mm256_set1_pd(det);
  for (unsigned r = 0; 4 * r < count; ++r) {
    const __m256d d1 = _mm256_sub_pd(f[1][r], f[0][r]);
    const __m256d d2 = _mm256_sub_pd(f[2][r], f[0][r]);
    __m256d du = _mm256_setzero_pd();
    __m256d dv = _mm256_setzero_pd();
    if (det != 0) {
      du = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(d1, lanesV2), _mm256_mul_pd(d2, lanesV1)), lanesDet);
      dv = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(d2, lanesU1), _mm256_mul_pd(d1, lanesU2)), lanesDet);
    }
    const __m256d at =
        _mm256_sub_pd(_mm256_sub_pd(f[0][r], _mm256_mul_pd(du, lanesU0)), _mm256_mul_pd(dv, lanesV0));
    alignas(32) double lanes[3][4];
    _mm256_store_pd(lanes[0], at);
    _mm256_store_pd(lanes[1], du);
    _mm256_store_pd(lanes[2], dv);
    for (unsigned l = 0; l < 4 && 4 * r + l < count; ++l) {
      Shading::Plane& p = shading.planes[4 * r + l];
      p.a = lanes[0][l];
      p.du = lanes[1][l];
      p.dv = lanes[2][l];
    }
  }
}

void flatColour(Shading& s, const WindowVertex& of) {
  s.flat = true;
  s.flatValues = of.a;
}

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
  const WindowVertex* const v[3] = {&a, &b, &c};
  std::int64_t x[3];
  std::int64_t y[3];
  for (unsigned k = 0; k < 3; ++k) {
    x[k] = snapped(v[k]->u);
    y[k] = snapped(v[k]->v);
  }
  TriangleScan scan(x, y, t.iMin, t.iMax, t.jMin, t.jMax);
  if (scan.covers()) rasterScanned(scan, v, flat);
}

std::int64_t Drawing::snapped(double position) { return qlSaturatingInt64(std::nearbyint(position * kSubPixels)); }

void Drawing::rasterScanned(TriangleScan& scan, const WindowVertex* const (&given)[3], const WindowVertex* flat) {
  const Target& t = target();
  const WindowVertex* const v[3] = {given[scan.order(0)], given[scan.order(1)], given[scan.order(2)]};
  Shading shading(Shading::Unset{});
  shading.textured = texture_.prepare() && !t.index;
  // The planes through the three vertices' values (the texture
  // coordinates' only for a textured triangle: no other fragment reads
  // them).
  const unsigned count = shading.textured ? unsigned{Shading::kValues} : Shading::kUntexturedValues;
  const double u0 = v[0]->u;
  const double v0 = v[0]->v;
  const double u1 = v[1]->u - u0;
  const double v1 = v[1]->v - v0;
  const double u2 = v[2]->u - u0;
  const double v2 = v[2]->v - v0;
  const double det = u1 * v2 - u2 * v1;
  if (hasAvx2()) {
    planeFours(v, u0, v0, u1, v1, u2, v2, det, count, shading);
  } else {
    const Shading::Values f0 = valuesOf(*v[0]);
    const Shading::Values f1 = valuesOf(*v[1]);
    const Shading::Values f2 = valuesOf(*v[2]);
    for (unsigned k = 0; k < count; ++k) {
      Shading::Plane& p = shading.planes[k];
      p.du = 0;
      p.dv = 0;
      if (det != 0) {
        p.du = ((f1[k] - f0[k]) * v2 - (f2[k] - f0[k]) * v1) / det;
        p.dv = ((f2[k] - f0[k]) * u1 - (f1[k] - f0[k]) * u2) / det;
      }
      p.a = f0[k] - p.du * u0 - p.dv * v0;
    }
  }
  if (flat != nullptr) flatColour(shading, *flat);
  if (v[0]->q == v[1]->q && v[0]->q == v[2]->q) shading.inverseQ = 1.0 / v[0]->q;

  if (plainRows(scan, shading)) return;
  board_.lanes_->drew(scan.doubleArea(), false);
  do {
    if (scan.lo() <= scan.hi()) fragments(scan.row(), scan.lo(), scan.hi() + 1, shading, true);
  } while (scan.nextRow());
}

}  // namespace qlp::board
