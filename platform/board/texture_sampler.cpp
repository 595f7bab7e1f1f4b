// The texture unit's sampler (texture_unit.h): GL 1.1's level of detail,
// the nearest and linear filters of each level and between levels, the
// wrap codes, border texels and the depth compare.
#include <algorithm>
#include <cmath>

#include "board/texture_unit.h"

namespace qlp::board {
namespace {

// Wrap codes of 0xCE1204.
constexpr unsigned kClampToBorder = 4;
constexpr unsigned kClamp = 5;
constexpr unsigned kClampToEdge = 6;
bool repeats(unsigned wrap) { return wrap != kClampToBorder && wrap != kClamp && wrap != kClampToEdge; }

// Minification filters.
constexpr unsigned kLinear = 1;
constexpr unsigned kNearestMipmapNearest = 2;
constexpr unsigned kLinearMipmapNearest = 3;
constexpr unsigned kNearestMipmapLinear = 4;
constexpr unsigned kLinearMipmapLinear = 5;

// The r scale of a 1D or 2D texture: depths are compared in its units.
constexpr double kDepthUnits = static_cast<double>(65535.99f);

// The texels a coordinate reaches along one axis and the weight of the
// second.
struct Axis {
  std::int64_t i0 = 0;
  std::int64_t i1 = 0;
  double a = 0;
};

// The largest whole number not above x, for texel coordinates (which the
// callers keep finite); beyond ±2^52 every double is whole already.
constexpr double kWhole = 4503599627370496.0;
std::int64_t floorOf(double x) {
  x = std::clamp(x, -kWhole, kWhole);
  auto i = static_cast<std::int64_t>(x);
  if (static_cast<double>(i) > x) --i;
  return i;
}

// Levels are powers of two texels long.
std::int64_t wrapped(std::int64_t i, std::int64_t n) { return i & (n - 1); }

// GL 1.1's texel choice for texel coordinate u of a level `n` texels long.
Axis axisOf(double u, std::int64_t n, unsigned wrap, bool linear) {
  if (!(u == u)) u = 0.0;  // NaN
  const auto size = static_cast<double>(n);
  switch (wrap) {
    case kClampToBorder:
      u = std::clamp(u, -0.5, size + 0.5);
      break;
    case kClamp:
      u = std::clamp(u, 0.0, size);
      break;
    case kClampToEdge:
      u = std::clamp(u, 0.5, size - 0.5);
      break;
    default:
      break;
  }
  Axis a;
  if (!linear) {
    const std::int64_t i = floorOf(u);
    if (repeats(wrap)) {
      a.i0 = wrapped(i, n);
    } else if (wrap == kClampToBorder) {
      a.i0 = std::clamp<std::int64_t>(i, -1, n);
    } else {
      a.i0 = std::clamp<std::int64_t>(i, 0, n - 1);
    }
    a.i1 = a.i0;
    return a;
  }
  const double x = u - 0.5;
  const std::int64_t i = floorOf(x);
  a.a = x - static_cast<double>(i);
  if (repeats(wrap)) {
    a.i0 = wrapped(i, n);
    a.i1 = wrapped(i + 1, n);
  } else if (wrap == kClampToEdge) {
    a.i0 = std::clamp<std::int64_t>(i, 0, n - 1);
    a.i1 = std::clamp<std::int64_t>(i + 1, 0, n - 1);
  } else {
    a.i0 = std::clamp<std::int64_t>(i, -1, n);
    a.i1 = std::clamp<std::int64_t>(i + 1, -1, n);
  }
  return a;
}

}  // namespace

double TextureUnit::lambdaOf(const TexturePlaneValues& t, const std::array<double, 3>& n) const {
  const double q = t.at[3];
  if (q == 0.0) return 0.0;
  double x2 = 0;
  double y2 = 0;
  for (unsigned c = 0; c < dimension_; ++c) {
    const double scale = double{w_.scale[c]} / q;
    const double dx = (t.du[c] - n[c] * t.du[3]) * scale;
    const double dy = (t.dv[c] - n[c] * t.dv[3]) * scale;
    x2 += dx * dx;
    y2 += dy * dy;
  }
  const double lambda = 0.5 * std::log2(std::max(x2, y2));
  return lambda == lambda ? lambda : 0.0;
}

std::array<float, 4> TextureUnit::fetch(const Level& level, const std::array<double, 3>& u, bool linear) const {
  std::array<Axis, 3> axes{};
  for (unsigned c = 0; c < dimension_; ++c) axes[c] = axisOf(u[c] * level.scale[c], level.size[c], wraps_[c], linear);
  if (!linear && !compare_) {
    return level.at(static_cast<int>(axes[0].i0), static_cast<int>(axes[1].i0), static_cast<int>(axes[2].i0));
  }
  const auto i = [&](unsigned c, unsigned which) { return static_cast<int>(which == 0 ? axes[c].i0 : axes[c].i1); };
  // The (up to) eight texels and their weights.
  const unsigned corners = linear ? 1u << dimension_ : 1u;
  std::array<float, 4> out{};
  double sum[4] = {0, 0, 0, 0};
  for (unsigned p = 0; p < corners; ++p) {
    double weight = 1.0;
    std::array<int, 3> at{};
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned which = p >> c & 1;
      at[c] = i(c, which);
      if (linear && c < dimension_) weight *= which != 0 ? axes[c].a : 1.0 - axes[c].a;
    }
    if (weight == 0.0) continue;
    const std::array<float, 4>& texel = level.at(at[0], at[1], at[2]);
    if (compare_) {
      // The depth against r, in the units of r's scale.
      const double depth = double{texel[0]} * kDepthUnits;
      const bool pass = atLeast_ ? depth >= u[2] : depth <= u[2];
      if (pass) {
        for (double& s : sum) s += weight;
      }
      continue;
    }
    for (unsigned k = 0; k < 4; ++k) sum[k] += weight * double{texel[k]};
  }
  for (unsigned k = 0; k < 4; ++k) out[k] = static_cast<float>(sum[k]);
  return out;
}

std::array<float, 4> TextureUnit::sample(const std::array<double, 3>& u, double lambda) const {
  if (levels_.empty()) return {0.0f, 0.0f, 0.0f, 1.0f};
  const unsigned last = static_cast<unsigned>(levels_.size() - 1);
  if (!lodNeeded_ || lambda <= magnifyUpTo_) {
    const bool linear = lodNeeded_ ? magLinear_ : minFilter_ == kLinear;
    return fetch(levels_[0], u, linear);
  }
  switch (minFilter_) {
    case kNearestMipmapNearest:
    case kLinearMipmapNearest: {
      // Level ⌈λ + 1/2⌉ - 1, level 0 up to λ = 1/2.
      const double d = lambda <= 0.5 ? 0.0 : std::ceil(lambda + 0.5) - 1.0;
      const auto level = static_cast<unsigned>(std::min(d, static_cast<double>(last)));
      return fetch(levels_[level], u, minFilter_ == kLinearMipmapNearest);
    }
    case kNearestMipmapLinear:
    case kLinearMipmapLinear: {
      const bool linear = minFilter_ == kLinearMipmapLinear;
      if (lambda >= static_cast<double>(last)) return fetch(levels_[last], u, linear);
      const double d = std::floor(lambda);
      const auto level = static_cast<unsigned>(d);
      const double f = lambda - d;
      const std::array<float, 4> a = fetch(levels_[level], u, linear);
      const std::array<float, 4> b = fetch(levels_[level + 1], u, linear);
      std::array<float, 4> out{};
      for (unsigned k = 0; k < 4; ++k) out[k] = static_cast<float>((1.0 - f) * a[k] + f * b[k]);
      return out;
    }
    default:
      return fetch(levels_[0], u, minFilter_ == kLinear);
  }
}

}  // namespace qlp::board
