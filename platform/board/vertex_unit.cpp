// The 3D engine's vertex side (drawing.h): the current attributes, the
// geometry state, the assembly of GL 1.1 primitives, clipping and the map
// to the window.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <immintrin.h>

#include "board/drawing.h"
#include "board/lanes.h"
#include "board/machine_internal.h"
#include "board/triangle_scan.h"
#include "saturating_int.h"

namespace qlp::board {
namespace {

namespace r3d {
constexpr std::uint32_t kBegin = 0xCB0020;
constexpr std::uint32_t kEnd = 0xCA0800;
constexpr std::uint32_t kEdgeFlag = 0xCA0400;
constexpr std::uint32_t kVertex3 = 0xCA2200;  // x, y, z; z emits with w = 1
constexpr std::uint32_t kVertex4 = 0xCA3200;  // x, y, z, w; w emits
constexpr std::uint32_t kColour3 = 0xCA2100;
constexpr std::uint32_t kColour4 = 0xCA3100;
constexpr std::uint32_t kPacked3 = 0xEE235C;
constexpr std::uint32_t kPacked4 = 0xEE2360;
constexpr std::uint32_t kMatrix = 0xC80340;      // sixteen floats
constexpr std::uint32_t kEyeMatrix = 0xC802C0;   // sixteen floats
constexpr std::uint32_t kSpecular = 0xC80420;    // r, g, b
constexpr std::uint32_t kFogFactor = 0xC8042C;
constexpr std::uint32_t kFogCoefficients = 0xC80E18;  // c1-c5
constexpr std::uint32_t kNormalMatrix = 0xC80380;     // nine floats by columns
constexpr std::uint32_t kRescale = 0xC8077C;
constexpr std::uint32_t kViewer = 0xC80E00;           // x, y, z
constexpr std::uint32_t kSceneAmbient = 0xC80E0C;     // r, g, b
constexpr std::uint32_t kLightBlock = 0xC90000;       // 4 KB
constexpr std::uint32_t kOffsetFactor = 0xC80F4C;
constexpr std::uint32_t kOffsetUnits = 0xC80F8C;
constexpr std::uint32_t kDepthRange = 0xC803C0;  // lo, hi
constexpr std::uint32_t kViewport = 0xC803C8;    // left, right, y0, y1
constexpr std::uint32_t kUserPlanes = 0xC80B90;  // six planes of four floats, 16 bytes apart
constexpr std::uint32_t kGeometryMode = 0xCB0008;
constexpr std::uint32_t kVertexMode = 0xCB0018;
constexpr std::uint32_t kPointSize = 0xCC0410;
constexpr std::uint32_t kLineWidth = 0xCC0418;
constexpr std::uint32_t kRasterControl = 0xE0040C;
constexpr std::uint32_t kPolygonStipple = 0xD01100;  // 32 rows
constexpr std::uint32_t kLineStipple = 0xD01200;
constexpr std::uint32_t kStippleRestart = 0xE00120;
constexpr std::uint32_t kPackets = 0xDC2000;  // 4 KB
constexpr std::uint32_t kProgram = 0xDC3000;  // 4 KB
constexpr std::uint32_t kFills = 0xDC4000;    // 16 words
constexpr std::uint32_t kSpace = 0x1000;
}  // namespace r3d

// The vertex unit's output registers that show the current attributes (the
// vertex feedback): colour, normal, texture coordinates and edge flag as
// they were sent, and the flag word that says the colour has its alpha.
constexpr std::uint32_t kNormal = 0xCA2080;  // x, y, z
constexpr std::uint32_t kTexture4 = 0xCA3040;  // s, t, r, q
constexpr std::uint32_t kShownColour = 0xEE220C;  // r, g, b, a
constexpr std::uint32_t kShownNormal = 0xEE2200;
constexpr std::uint32_t kShownTexture = 0xEE221C;  // s, t, r, q
constexpr std::uint32_t kShownEdgeFlag = 0xEE222C;
constexpr std::uint32_t kShownColourFlags = 0xEE2318;
constexpr std::uint32_t kColourHasAlpha = 2;
// Each face's material: ambient, diffuse, diffuse alpha, specular, emission
// and the shininess exponent, with the flag words that say the exponent is
// an integer.
constexpr std::uint32_t kMaterials = 0xC80C00;  // front; the back 0x100 on
constexpr std::uint32_t kMaterialBlock = 0x40;
constexpr std::uint32_t kMaterialStride = 0x100;
constexpr std::array<std::uint32_t, 2> kShownMaterial = {0xEE2000, 0xEE2040};
constexpr std::array<std::uint32_t, 2> kShownExponentFlags = {0xEE2354, 0xEE2358};
constexpr std::uint32_t kExponentIsInteger = 2;

constexpr std::uint32_t kRouteBits = 0xFFFFF;
constexpr std::uint32_t kRouteBase = 0x300000;
constexpr unsigned kFillShift = 20;
constexpr unsigned kFillCount = 8;

// 0xCB0008.
constexpr std::uint32_t kDeviceWords = 1u << 10;
constexpr std::uint32_t kCullFront = 1u << 25;
constexpr std::uint32_t kCullBack = 1u << 26;
constexpr std::uint32_t kClockwiseFront = 1u << 27;
// 0xCB0018.
constexpr std::uint32_t kOffsetFill = 1u << 16;
constexpr std::uint32_t kOffsetLine = 1u << 17;
constexpr std::uint32_t kOffsetPoint = 1u << 18;
constexpr std::uint32_t kFlat = 1u << 20;
constexpr unsigned kUserPlaneShift = 29;
constexpr unsigned kMaxUserPlanes = 6;

// GL's primitive codes.
enum Code : std::uint32_t {
  kPoints,
  kLines,
  kLineLoop,
  kLineStrip,
  kTriangles,
  kTriangleStrip,
  kTriangleFan,
  kQuads,
  kQuadStrip,
  kPolygon,
};

// Polygon modes of 0xCB0008.
constexpr unsigned kModeFill = 0;
constexpr unsigned kModeLine = 1;
constexpr unsigned kModePoint = 2;

// Two doubles side by side (the compiler's vector type, GCC's and clang's
// extension): each lane takes the same operations a double would.
using DoubleLanes = double __attribute__((vector_size(16)));

// The transform by a column-order matrix (element 4i + j multiplies
// component i into output j): outputs 0-1 and 2-3 in two lanes each, every
// lane the products and sums of component 0 to 3 in turn. The columns are
// read into lanes once for any number of positions.
class MatrixLanes {
 public:
  explicit MatrixLanes(const std::array<double, 16>& m) {
    for (unsigned i = 0; i < 4; ++i) {
      std::memcpy(&low_[i], &m[4 * i], sizeof low_[i]);
      std::memcpy(&high_[i], &m[4 * i + 2], sizeof high_[i]);
    }
  }
  void apply(const std::array<float, 4>& position, DoubleLanes& low, DoubleLanes& high) const {
    const double p0 = position[0];
    const double p1 = position[1];
    const double p2 = position[2];
    const double p3 = position[3];
    low = low_[0] * p0 + low_[1] * p1 + low_[2] * p2 + low_[3] * p3;
    high = high_[0] * p0 + high_[1] * p1 + high_[2] * p2 + high_[3] * p3;
  }

 private:
  DoubleLanes low_[4];
  DoubleLanes high_[4];
};

// The batch's helpers four entries at a time take whole fours, the last
// one past `to` where `to` is no multiple of four: the batch's arrays have
// room for it, and what it finds there is not read.

// MatrixLanes' sums for the positions [from, to) (their coordinates in
// arrays of their own), four at a time, each output a lane of its own
// array; answers where it stopped.
__attribute__((target("avx2"))) std::size_t transformFours(const std::array<double, 16>& m, const float* px,
                                                           const float* py, const float* pz, const float* pw,
                                                           double* x, double* y, double* z, double* w,
                                                           std::size_t from, std::size_t to) {
  __m256d column[16];
  for (unsigned k = 0; k < 16; ++k) column[k] = _mm256_set1_pd(m[k]);
  double* const out[4] = {x, y, z, w};
  std::size_t e = from;
  for (; e < to; e += 4) {
    const __m256d c0 = _mm256_cvtps_pd(_mm_loadu_ps(px + e));
    const __m256d c1 = _mm256_cvtps_pd(_mm_loadu_ps(py + e));
    const __m256d c2 = _mm256_cvtps_pd(_mm_loadu_ps(pz + e));
    const __m256d c3 = _mm256_cvtps_pd(_mm_loadu_ps(pw + e));
    for (unsigned j = 0; j < 4; ++j) {
      __m256d sum = _mm256_mul_pd(column[j], c0);
      sum = _mm256_add_pd(sum, _mm256_mul_pd(column[4 + j], c1));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(column[8 + j], c2));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(column[12 + j], c3));
      _mm256_storeu_pd(out[j] + e, sum);
    }
  }
  return e;
}

// Whether each of the entries [0, to) has a finite x, y, z and w, four
// at a time: bit e of `finite`; answers where it stopped.
__attribute__((target("avx2"))) inline __m256d finiteLanes(const double* values) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  return _mm256_cmp_pd(_mm256_and_pd(_mm256_loadu_pd(values), magnitude), infinity, _CMP_LT_OQ);
}

__attribute__((target("avx2"))) std::size_t finiteFours(const double* x, const double* y, const double* z,
                                                        const double* w, std::uint64_t& finite, std::size_t to) {
  std::size_t e = 0;
  for (; e < to; e += 4) {
    const __m256d all = _mm256_and_pd(_mm256_and_pd(finiteLanes(x + e), finiteLanes(y + e)),
                                      _mm256_and_pd(finiteLanes(z + e), finiteLanes(w + e)));
    finite |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_pd(all))} << e;
  }
  return e;
}

// A clip plane in lanes, as rebuildPlanes lays them out: the view
// volume's first (X, -X, Y, -Y, Z, -Z), then the user planes, then the
// guard box's four (X, -X and Y both ways, with the margin). A plane of the
// view volume or the guard box has the factor 1 or -1 for one coordinate
// and 0 for the others: for a finite position (the only ones whose sides
// are read) the products of the factors 0 add a zero, and so does a margin
// of 0, which changes no sum's sign, so only its coordinate and its
// constant (and the guard box's margin) are summed.
struct PlaneLanes {
  int axis;  // the coordinate of a view or guard plane; -1 for a user plane
  bool guard;
  __m256d factors[3];
  __m256d constant;
};

__attribute__((target("avx2"))) inline PlaneLanes planeLanes(const std::array<double, 4>* planes, std::size_t q,
                                                            std::size_t view, std::size_t users) {
  constexpr int kAxes[] = {0, 0, 1, 1, 2, 2};
  const std::array<double, 4>& plane = planes[q];
  PlaneLanes p;
  p.guard = q >= view + users;
  p.axis = q < view ? kAxes[q] : p.guard ? kAxes[q - view - users] : -1;
  for (unsigned k = 0; k < 3; ++k) p.factors[k] = _mm256_set1_pd(plane[k]);
  p.constant = _mm256_set1_pd(plane[3]);
  return p;
}

// The distances of four positions from a plane (`mw`: the margin times
// w); not below 0 inside.
__attribute__((target("avx2"))) inline __m256d distanceLanes(const PlaneLanes& p, const __m256d (&c)[3], __m256d w,
                                                             __m256d mw) {
  if (p.axis >= 0) {
    const __m256d d = _mm256_add_pd(_mm256_mul_pd(p.factors[p.axis], c[p.axis]), _mm256_mul_pd(p.constant, w));
    return p.guard ? _mm256_add_pd(d, mw) : d;
  }
  __m256d d = _mm256_mul_pd(p.factors[0], c[0]);
  d = _mm256_add_pd(d, _mm256_mul_pd(p.factors[1], c[1]));
  d = _mm256_add_pd(d, _mm256_mul_pd(p.factors[2], c[2]));
  d = _mm256_add_pd(d, _mm256_mul_pd(p.constant, w));
  return _mm256_add_pd(d, _mm256_mul_pd(_mm256_setzero_pd(), w));
}

// The lanes whose distance is not below 0, as bits.
__attribute__((target("avx2"))) inline std::uint64_t sideBits(__m256d distance) {
  return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(distance, _mm256_setzero_pd(), _CMP_GE_OQ)));
}

// Whether each of the entries [0, to) lies inside each of the planes
// [first, last] of planes_ (`view` and `users` of them as rebuildPlanes
// lays them out, the guard box's with `margin`): bit e of inside[q] for
// plane q, plane by plane, four entries at a time; answers where it
// stopped.
__attribute__((target("avx2"))) std::size_t insideFours(const std::array<double, 4>* planes, std::size_t first,
                                                        std::size_t last, std::size_t view, std::size_t users,
                                                        double margin, const double* x, const double* y,
                                                        const double* z, const double* w, std::uint64_t* inside,
                                                        std::size_t to) {
  const __m256d m = _mm256_set1_pd(margin);
  for (std::size_t q = first; q <= last; ++q) {
    const PlaneLanes p = planeLanes(planes, q, view, users);
    std::uint64_t bits = 0;
    for (std::size_t e = 0; e < to; e += 4) {
      const __m256d c[3] = {_mm256_loadu_pd(x + e), _mm256_loadu_pd(y + e), _mm256_loadu_pd(z + e)};
      const __m256d wl = _mm256_loadu_pd(w + e);
      bits |= sideBits(distanceLanes(p, c, wl, _mm256_mul_pd(m, wl))) << e;
    }
    inside[q] = bits;
  }
  return (to + 3) / 4 * 4;
}

// A snapped position (a whole number of 1/256 pixels) as the batch keeps
// it: those of the vertices inside the guard box, the only ones it uses,
// lie well within 32 bits, where it is the value the scan would take.
std::int32_t snappedWord(double whole) { return qlSaturatingInt32(whole); }

// toWindow's window positions of the entries [0, to) (in their own
// arrays, rows running as rowSign gives) and their snapped positions, four
// at a time, with bit e of `positive` for an entry whose w > 0 and of
// `insideAll` for one inside every plane (as insideFours finds each);
// answers where it stopped.
__attribute__((target("avx2"))) std::size_t windowFours(double rowSign, const std::array<double, 4>* planes,
                                                        std::size_t view, std::size_t users, double margin,
                                                        std::uint64_t& insideAll, const double* x, const double* y,
                                                        const double* z, const double* w, double* u, double* v,
                                                        double* depth,
                                                        double* q, std::int32_t* su, std::int32_t* sv,
                                                        std::uint64_t& positive, std::size_t to) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d sub = _mm256_set1_pd(static_cast<double>(kSubPixels));
  // Below 2^31 a whole number converts to 32 bits exactly, as the
  // saturating conversion would take it.
  const __m256d bound = _mm256_set1_pd(0x1p31);
  const __m256d m = _mm256_set1_pd(margin);
  // The view volume's planes and the guard box's by their factor of one
  // coordinate and their constant (distanceLanes' sums), the user planes
  // as they come.
  __m256d axisFactor[10];
  __m256d axisConstant[10];
  const std::size_t guard = view + users;
  for (std::size_t k = 0; k < 10; ++k) {
    const std::size_t q = k < 6 ? k : guard + k - 6;
    if (k < 6 && view == 0) continue;
    axisFactor[k] = _mm256_set1_pd(planes[q][k < 6 ? k / 2 : (k - 6) / 2]);
    axisConstant[k] = _mm256_set1_pd(planes[q][3]);
  }
  PlaneLanes userLanes[kMaxUserPlanes];
  for (std::size_t q = view; q < guard; ++q) userLanes[q - view] = planeLanes(planes, q, view, users);
  std::uint64_t all = 0;
  std::size_t e = 0;
  for (; e < to; e += 4) {
    const __m256d wl = _mm256_loadu_pd(w + e);
    {
      const __m256d c[3] = {_mm256_loadu_pd(x + e), _mm256_loadu_pd(y + e), _mm256_loadu_pd(z + e)};
      const __m256d mw = _mm256_mul_pd(m, wl);
      const __m256d zero = _mm256_setzero_pd();
      __m256d in = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
      if (view != 0) {
#pragma GCC unroll 6
        for (unsigned k = 0; k < 6; ++k) {
          const __m256d d = _mm256_add_pd(_mm256_mul_pd(axisFactor[k], c[k / 2]), _mm256_mul_pd(axisConstant[k], wl));
          in = _mm256_and_pd(in, _mm256_cmp_pd(d, zero, _CMP_GE_OQ));
        }
      }
      for (std::size_t u = 0; u < users; ++u) {
        in = _mm256_and_pd(in, _mm256_cmp_pd(distanceLanes(userLanes[u], c, wl, mw), zero, _CMP_GE_OQ));
      }
#pragma GCC unroll 4
      for (unsigned k = 6; k < 10; ++k) {
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(axisFactor[k], c[(k - 6) / 2]), _mm256_mul_pd(axisConstant[k], wl));
        in = _mm256_and_pd(in, _mm256_cmp_pd(_mm256_add_pd(d, mw), zero, _CMP_GE_OQ));
      }
      all |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_pd(in))} << e;
    }
    const __m256d ql = _mm256_div_pd(one, wl);
    const __m256d ul = _mm256_mul_pd(_mm256_loadu_pd(x + e), ql);
    const __m256d vl = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(rowSign), _mm256_loadu_pd(y + e)), ql);
    _mm256_storeu_pd(u + e, ul);
    _mm256_storeu_pd(v + e, vl);
    _mm256_storeu_pd(depth + e, _mm256_mul_pd(_mm256_loadu_pd(z + e), ql));
    _mm256_storeu_pd(q + e, ql);
    const __m256d snaps[2] = {_mm256_round_pd(_mm256_mul_pd(ul, sub), _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC),
                              _mm256_round_pd(_mm256_mul_pd(vl, sub), _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC)};
    std::int32_t* const out[2] = {su + e, sv + e};
    for (unsigned k = 0; k < 2; ++k) {
      const __m256d magnitude = _mm256_andnot_pd(sign, snaps[k]);
      if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, bound, _CMP_LT_OQ)) == 0xF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k]), _mm256_cvtpd_epi32(snaps[k]));
      } else {
        alignas(32) double whole[4];
        _mm256_store_pd(whole, snaps[k]);
        for (unsigned l = 0; l < 4; ++l) out[k][l] = snappedWord(whole[l]);
      }
    }
    const int bits = _mm256_movemask_pd(_mm256_cmp_pd(wl, _mm256_setzero_pd(), _CMP_GT_OQ));
    positive |= std::uint64_t{static_cast<unsigned>(bits)} << e;
  }
  insideAll = all;
  return e;
}

// Bits 0, 3, 6 and 9 for bits 0 to 3: four triangles' bits at the places
// of their first vertices.
constexpr std::array<std::uint16_t, 16> kThirds = [] {
  std::array<std::uint16_t, 16> thirds{};
  for (unsigned m = 0; m < 16; ++m) {
    for (unsigned k = 0; k < 4; ++k) thirds[m] = static_cast<std::uint16_t>(thirds[m] | (m >> k & 1) << (3 * k));
  }
  return thirds;
}();

// Triangle k's three corners of four triangles from three loads of four
// (triangle k at entries 3k to 3k + 2): corner c of triangles k to k + 3
// lies in lanes that do not overlap, blended and put in order.
__attribute__((target("avx2"))) inline void cornerLanes(const double* at, __m256d (&c)[3]) {
  const __m256d a = _mm256_loadu_pd(at);
  const __m256d b = _mm256_loadu_pd(at + 4);
  const __m256d d = _mm256_loadu_pd(at + 8);
  c[0] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0b0100), d, 0b0010), 0 | 3 << 2 | 2 << 4 | 1 << 6);
  c[1] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0b1001), d, 0b0100), 1 | 0 << 2 | 3 << 4 | 2 << 6);
  c[2] = _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(a, b, 0b0010), d, 0b1001), 2 | 1 << 2 | 0 << 4 | 3 << 6);
}

// The same for eight triangles' 32-bit words from three loads of eight.
__attribute__((target("avx2"))) inline void cornerWords(const std::int32_t* at, __m256i (&c)[3]) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 8));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
  c[0] = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(a, b, 0b10010010), d, 0b00100100),
                                     _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
  c[1] = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(a, b, 0b00100100), d, 0b01001001),
                                     _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
  c[2] = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(a, b, 0b01001001), d, 0b10010010),
                                     _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
}

// The pixel centres of eight triangles' boxes along one axis: from
// ceilDiv(least, 256) = -((-least) >> 8) to floorDiv(most, 256) = most >> 8,
// within [lowest, highest].
__attribute__((target("avx2"))) inline void centreRange(const __m256i (&c)[3], __m256i lowest, __m256i highest,
                                                        __m256i& lo, __m256i& hi) {
  const __m256i least = _mm256_min_epi32(c[0], _mm256_min_epi32(c[1], c[2]));
  const __m256i most = _mm256_max_epi32(c[0], _mm256_max_epi32(c[1], c[2]));
  const __m256i zero = _mm256_setzero_si256();
  lo = _mm256_max_epi32(lowest, _mm256_sub_epi32(zero, _mm256_srai_epi32(_mm256_sub_epi32(zero, least), 8)));
  hi = _mm256_min_epi32(highest, _mm256_srai_epi32(most, 8));
}

// The separate triangles of the entries [0, 3 whole) (triangle k at
// entries 3k to 3k + 2), four or eight at a time (the arrays have room for
// the last four or eight past 3 whole): at bit 3k of `counterClockwise`
// those whose window area, summed as polygon's, is above 0, and of `boxed`
// those with a pixel centre of [iMin, iMax] x [jMin, jMax] (`bounds`) in
// the box of their snapped positions (32-bit words, as TriangleScan's box).
__attribute__((target("avx2"))) void facesFours(const double* u, const double* v, const std::int32_t* su,
                                                const std::int32_t* sv, std::size_t whole,
                                                const std::array<std::int32_t, 4>& bounds,
                                                std::uint64_t& counterClockwise, std::uint64_t& boxed) {
  std::uint64_t ccw = 0;
  for (std::size_t k = 0; k < whole; k += 4) {
    __m256d cu[3];
    __m256d cv[3];
    cornerLanes(u + 3 * k, cu);
    cornerLanes(v + 3 * k, cv);
    __m256d area = _mm256_setzero_pd();
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned n = c == 2 ? 0 : c + 1;
      area = _mm256_add_pd(area, _mm256_sub_pd(_mm256_mul_pd(cu[c], cv[n]), _mm256_mul_pd(cu[n], cv[c])));
    }
    const int bits = _mm256_movemask_pd(_mm256_cmp_pd(area, _mm256_setzero_pd(), _CMP_GT_OQ));
    ccw |= std::uint64_t{kThirds[static_cast<unsigned>(bits)]} << (3 * k);
  }
  std::uint64_t box = 0;
  for (std::size_t k = 0; k < whole; k += 8) {
    __m256i cx[3];
    __m256i cy[3];
    cornerWords(su + 3 * k, cx);
    cornerWords(sv + 3 * k, cy);
    __m256i iLo;
    __m256i iHi;
    __m256i jLo;
    __m256i jHi;
    centreRange(cx, _mm256_set1_epi32(bounds[0]), _mm256_set1_epi32(bounds[1]), iLo, iHi);
    centreRange(cy, _mm256_set1_epi32(bounds[2]), _mm256_set1_epi32(bounds[3]), jLo, jHi);
    const __m256i none = _mm256_or_si256(_mm256_cmpgt_epi32(iLo, iHi), _mm256_cmpgt_epi32(jLo, jHi));
    const auto bits = static_cast<unsigned>(~_mm256_movemask_ps(_mm256_castsi256_ps(none)) & 0xFF);
    box |= (std::uint64_t{kThirds[bits & 0xF]} | std::uint64_t{kThirds[bits >> 4]} << 12) << (3 * k);
  }
  counterClockwise = ccw;
  boxed = box;
}

// Vertex by vertex, at most four: a copy of a length known only at run
// time would be one string move, whose start costs more than these do.
void copyHeld(EngineVertex* to, const EngineVertex* const* from, std::size_t n) {
  for (std::size_t k = 0; k < 4 && k < n; ++k) std::memcpy(&to[k], from[k], sizeof(EngineVertex));
}

float unit(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }  // NaN gives 0

// Margins of the guard box around the clip window, in pixels.
constexpr double kGuardMargin = 2.0;
constexpr double kLargestMargin = 1 << 20;

}  // namespace

Drawing::Drawing(Board& board, FrameBuffer& frameBuffer)
    : board_(board),
      frameBuffer_(frameBuffer),
      texture_(board),
      shownColour_(board.registers_.words(kShownColour, 4)),
      shownColourFlags_(board.registers_.words(kShownColourFlags, 1)),
      shownNormal_(board.registers_.words(kShownNormal, 3)) {
  reset();
}

Drawing::~Drawing() = default;

void Drawing::reset() {
  s_ = EngineState{};
  f_ = FragmentState{};
  stages_ = StageWords{};
  texture_.reset();
  held_ = 0;
  ring_ = kRingInOrder;
  matrix_ = {};
  open_ = false;
  kept_ = {};
  nextKept_ = 0;
  targetValid_ = false;
  planesValid_ = false;
  lightsValid_ = false;
  litFaces_ = 0;
  ++programGeneration_;
}

std::uint8_t Drawing::written(std::uint32_t r, std::uint32_t value) {
  const bool textures = texture_.written(r, value);
  const bool engine = decode(r, value);
  return static_cast<std::uint8_t>((textures ? kTextureUnitDecodes : 0) | (engine ? kEngineDecodes : 0));
}

void Drawing::writtenTo(std::uint8_t units, std::uint32_t r, std::uint32_t value) {
  if ((units & kTextureUnitDecodes) != 0) texture_.written(r, value);
  if ((units & kEngineDecodes) != 0) decode(r, value);
}

inline void Drawing::runVertex(std::uint32_t* stored, const std::uint32_t* values, unsigned words) {
  for (unsigned k = 0; k < words; ++k) stored[k] = values[k];
  const auto f = [values](unsigned k) { return std::bit_cast<float>(values[k]); };
  s_.position = {f(0), f(1), f(2), words == 4 ? f(3) : 1.0f};
  emit();
}

inline void Drawing::runNormal(std::uint32_t* stored, const std::uint32_t* values) {
  for (unsigned k = 0; k < 3; ++k) {
    stored[k] = values[k];
    s_.normal[k] = std::bit_cast<float>(values[k]);
  }
  if (shownNormal_ != nullptr) {
    for (unsigned k = 0; k < 3; ++k) shownNormal_[k] = values[k];
  } else {
    for (unsigned k = 0; k < 3; ++k) show(kShownNormal + 4 * k, values[k]);
  }
}

inline void Drawing::runColour3(std::uint32_t* stored, const std::uint32_t* values) {
  for (unsigned k = 0; k < 3; ++k) stored[k] = values[k];
  // The material colour material tracks follows the last component.
  for (unsigned k = 0; k < 3; ++k) {
    setColour(k, std::bit_cast<float>(values[k]), true);
    show(kShownColour + 4 * k, values[k]);
  }
  show(kShownColour + 12, std::bit_cast<std::uint32_t>(1.0f));
  if ((s_.vertexMode & (kTrackFront | kTrackBack)) != 0) trackColour();
}

inline void Drawing::runColour4(std::uint32_t* stored, const std::uint32_t* values) {
  for (unsigned k = 0; k < 4; ++k) stored[k] = values[k];
  // The material colour material tracks follows the last component.
  for (unsigned k = 0; k < 4; ++k) {
    setColour(k, std::bit_cast<float>(values[k]), false);
    show(kShownColour + 4 * k, values[k]);
  }
  if ((s_.vertexMode & (kTrackFront | kTrackBack)) != 0) trackColour();
}

void Drawing::decodeRun(std::uint32_t r, std::uint32_t* stored, const std::uint32_t* values, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    const std::size_t left = count - i;
    switch (r) {
      case r3d::kVertex3:
        if (left < 3) break;
        runVertex(stored + i, values + i, 3);
        i += 3;
        r += 12;
        continue;
      case r3d::kVertex4:
        if (left < 4) break;
        runVertex(stored + i, values + i, 4);
        i += 4;
        r += 16;
        continue;
      case kNormal:
        if (left < 3) break;
        runNormal(stored + i, values + i);
        i += 3;
        r += 12;
        continue;
      case r3d::kColour3:
        if (left < 3) break;
        runColour3(stored + i, values + i);
        i += 3;
        r += 12;
        continue;
      case r3d::kColour4:
        if (left < 4) break;
        runColour4(stored + i, values + i);
        i += 4;
        r += 16;
        continue;
      case r3d::kPacked3:
      case r3d::kPacked4:
        stored[i] = values[i];
        packedColour(r == r3d::kPacked4, values[i]);
        i += 1;
        r += 4;
        continue;
      default:
        if (r >= r3d::kPackets && r < r3d::kPackets + r3d::kSpace) {
          const std::size_t packets = std::min<std::size_t>(left, (r3d::kPackets + r3d::kSpace - r) / 4);
          for (std::size_t k = 0; k < packets; ++k) stored[i + k] = values[i + k];
          routeRun((r - r3d::kPackets) / 4, values + i, packets);
          i += packets;
          r += static_cast<std::uint32_t>(4 * packets);
          continue;
        }
        break;
    }
    stored[i] = values[i];
    decode(r, values[i]);
    ++i;
    r += 4;
  }
}

Drawing::GroupForm Drawing::groupForm(std::uint32_t r, std::size_t count) {
  switch (r) {
    case r3d::kVertex3:
      return count == 3 ? GroupForm::kVertex3 : GroupForm::kRun;
    case r3d::kVertex4:
      return count == 4 ? GroupForm::kVertex4 : GroupForm::kRun;
    case kNormal:
      return count == 3 ? GroupForm::kNormal : GroupForm::kRun;
    case r3d::kColour3:
      return count == 3 ? GroupForm::kColour3 : GroupForm::kRun;
    case r3d::kColour4:
      return count == 4 ? GroupForm::kColour4 : GroupForm::kRun;
    case r3d::kPacked3:
      return count == 1 ? GroupForm::kPacked3 : GroupForm::kRun;
    case r3d::kPacked4:
      return count == 1 ? GroupForm::kPacked4 : GroupForm::kRun;
    default:
      if (r >= r3d::kPackets && r < r3d::kPackets + r3d::kSpace && count != 0 &&
          count <= (r3d::kPackets + r3d::kSpace - r) / 4) {
        return GroupForm::kPackets;
      }
      return GroupForm::kRun;
  }
}

void Drawing::group(GroupForm form, std::uint32_t r, std::uint32_t* stored, const std::uint32_t* values,
                    std::size_t count) {
  switch (form) {
    case GroupForm::kVertex3:
      runVertex(stored, values, 3);
      return;
    case GroupForm::kVertex4:
      runVertex(stored, values, 4);
      return;
    case GroupForm::kNormal:
      runNormal(stored, values);
      return;
    case GroupForm::kColour3:
      runColour3(stored, values);
      return;
    case GroupForm::kColour4:
      runColour4(stored, values);
      return;
    case GroupForm::kPacked3:
    case GroupForm::kPacked4:
      stored[0] = values[0];
      packedColour(form == GroupForm::kPacked4, values[0]);
      return;
    case GroupForm::kPackets:
      for (std::size_t k = 0; k < count; ++k) stored[k] = values[k];
      routeRun((r - r3d::kPackets) / 4, values, count);
      return;
    case GroupForm::kRun:
      break;
  }
  decodeRun(r, stored, values, count);
}

void Drawing::packedColour(bool alpha, std::uint32_t value) {
  EngineState& s = s_;
  s.colour = packedColours(alpha, value);
  s.givenColour = s.colour;
  const float red = s.colour[0];
  const float green = s.colour[1];
  const float blue = s.colour[2];
  const float alphaValue = s.colour[3];
  s.index = static_cast<float>(value >> 8 & 0xFF);
  if (shownColour_ != nullptr && shownColourFlags_ != nullptr) {
    shownColour_[0] = std::bit_cast<std::uint32_t>(red);
    shownColour_[1] = std::bit_cast<std::uint32_t>(green);
    shownColour_[2] = std::bit_cast<std::uint32_t>(blue);
    shownColour_[3] = std::bit_cast<std::uint32_t>(alphaValue);
    *shownColourFlags_ = kColourHasAlpha;
  } else {
    for (unsigned c = 0; c < 4; ++c) show(kShownColour + 4 * c, std::bit_cast<std::uint32_t>(s.colour[c]));
  }
  if ((s.vertexMode & (kTrackFront | kTrackBack)) != 0) trackColour();
}

// The single registers first (the vertex words come most often), then the
// blocks and the fragment side's registers: none of them is in two places.
bool Drawing::decode(std::uint32_t r, std::uint32_t value) {
  const float f = std::bit_cast<float>(value);
  EngineState& s = s_;
  switch (r) {
    case r3d::kVertex3:
    case r3d::kVertex3 + 4:
      s.position[(r - r3d::kVertex3) / 4] = f;
      break;
    case r3d::kVertex3 + 8:
      s.position[2] = f;
      s.position[3] = 1.0f;
      emit();
      break;
    case r3d::kVertex4:
    case r3d::kVertex4 + 4:
    case r3d::kVertex4 + 8:
      s.position[(r - r3d::kVertex4) / 4] = f;
      break;
    case r3d::kVertex4 + 12:
      s.position[3] = f;
      emit();
      break;
    case r3d::kColour3:
    case r3d::kColour3 + 4:
    case r3d::kColour3 + 8:
      setColour((r - r3d::kColour3) / 4, f, true);
      show(kShownColour + (r - r3d::kColour3), value);
      show(kShownColour + 12, std::bit_cast<std::uint32_t>(1.0f));
      if ((s.vertexMode & (kTrackFront | kTrackBack)) != 0) trackColour();
      break;
    case r3d::kColour4:
    case r3d::kColour4 + 4:
    case r3d::kColour4 + 8:
    case r3d::kColour4 + 12:
      setColour((r - r3d::kColour4) / 4, f, false);
      show(kShownColour + (r - r3d::kColour4), value);
      if ((s.vertexMode & (kTrackFront | kTrackBack)) != 0) trackColour();
      break;
    case kNormal:
    case kNormal + 4:
    case kNormal + 8:
      s.normal[(r - kNormal) / 4] = f;
      show(kShownNormal + (r - kNormal), value);
      break;
    case r3d::kRescale:
      s.rescale = f;
      break;
    case r3d::kOffsetFactor:
      s.offsetFactor = f;
      break;
    case r3d::kOffsetUnits:
      s.offsetUnits = f;
      break;
    case r3d::kViewer:
    case r3d::kViewer + 4:
    case r3d::kViewer + 8:
      s.viewer[(r - r3d::kViewer) / 4] = f;
      lightsValid_ = false;
      break;
    case r3d::kSceneAmbient:
    case r3d::kSceneAmbient + 4:
    case r3d::kSceneAmbient + 8:
      s.sceneAmbient[(r - r3d::kSceneAmbient) / 4] = f;
      litFaces_ = 0;
      break;
    case kTexture4:
    case kTexture4 + 4:
    case kTexture4 + 8:
    case kTexture4 + 12:
      show(kShownTexture + (r - kTexture4), value);
      break;
    case r3d::kPacked3:
    case r3d::kPacked4:
      packedColour(r == r3d::kPacked4, value);
      break;
    case r3d::kEdgeFlag:
      s.edge = value != 0;
      show(kShownEdgeFlag, value);
      break;
    case r3d::kBegin:
      begin(value);
      break;
    case kAssemblyRegister:
      restoreAssembly(value);
      break;
    case r3d::kEnd:
      end();
      break;
    case r3d::kDepthRange:
    case r3d::kDepthRange + 4:
      s.depthRange[(r - r3d::kDepthRange) / 4] = f;
      planesValid_ = false;
      break;
    case r3d::kViewport:
    case r3d::kViewport + 4:
    case r3d::kViewport + 8:
    case r3d::kViewport + 12:
      s.viewport[(r - r3d::kViewport) / 4] = f;
      planesValid_ = false;
      break;
    case r3d::kGeometryMode:
      s.geometryMode = value;
      s.deviceWords = (value & kDeviceWords) != 0;
      planesValid_ = false;
      decodeStages(r, value);
      break;
    case r3d::kSpecular:
    case r3d::kSpecular + 4:
    case r3d::kSpecular + 8:
      s.specular[(r - r3d::kSpecular) / 4] = unit(f);
      break;
    case r3d::kFogFactor:
      s.fogFactor = unit(f);
      break;
    case r3d::kFogCoefficients:
    case r3d::kFogCoefficients + 4:
    case r3d::kFogCoefficients + 8:
    case r3d::kFogCoefficients + 12:
    case r3d::kFogCoefficients + 16:
      s.fogCoefficients[(r - r3d::kFogCoefficients) / 4] = f;
      break;
    case r3d::kVertexMode:
      s.vertexMode = value;
      lightsValid_ = false;
      litFaces_ = 0;
      trackColour();
      s.flat = (value & kFlat) != 0;
      s.userPlaneCount = std::min(value >> kUserPlaneShift, kMaxUserPlanes);
      planesValid_ = false;
      break;
    case r3d::kPointSize:
      s.pointSize = f;
      break;
    case r3d::kLineWidth:
      s.lineWidth = f;
      break;
    case r3d::kRasterControl:
      s.rasterControl = value;
      break;
    case r3d::kLineStipple:
      s.lineStipple = value;
      break;
    case r3d::kStippleRestart:
      if (value == 2) s.stippleCounter = 0;
      break;
    default:
      return decodeBlock(r, value) || decodeFragmentState(r, value);
  }
  return true;
}

bool Drawing::decodeBlock(std::uint32_t r, std::uint32_t value) {
  const float f = std::bit_cast<float>(value);
  EngineState& s = s_;
  if (r >= r3d::kMatrix && r < r3d::kMatrix + 64) {
    s.matrix[(r - r3d::kMatrix) / 4] = f;
    matrix_[(r - r3d::kMatrix) / 4] = f;
    return true;
  }
  if (r >= r3d::kEyeMatrix && r < r3d::kEyeMatrix + 64) {
    s.eyeMatrix[(r - r3d::kEyeMatrix) / 4] = f;
    return true;
  }
  if (r >= r3d::kLightBlock && r < r3d::kLightBlock + r3d::kSpace) {
    s.lightBlock[(r - r3d::kLightBlock) / 4] = f;
    lightsValid_ = false;
    litFaces_ = 0;
    return true;
  }
  if (r >= r3d::kNormalMatrix && r < r3d::kNormalMatrix + 36) {
    s.normalMatrix[(r - r3d::kNormalMatrix) / 4] = f;
    return true;
  }
  if (r >= r3d::kUserPlanes && r < r3d::kUserPlanes + 16 * kMaxUserPlanes) {
    s.userPlanes[(r - r3d::kUserPlanes) / 16][(r - r3d::kUserPlanes) % 16 / 4] = f;
    planesValid_ = false;
    return true;
  }
  if (r >= kMaterials && r < kMaterials + 2 * kMaterialStride && (r - kMaterials) % kMaterialStride < kMaterialBlock) {
    setMaterial((r - kMaterials) / kMaterialStride, (r - kMaterials) % kMaterialStride, value);
    return true;
  }
  if (r >= r3d::kPackets && r < r3d::kPackets + r3d::kSpace) {
    route((r - r3d::kPackets) / 4, value);
    return true;
  }
  if (r >= r3d::kProgram && r < r3d::kProgram + r3d::kSpace) {
    s.program[(r - r3d::kProgram) / 4] = value;
    ++programGeneration_;
    return true;
  }
  if (r >= r3d::kFills && r < r3d::kFills + 4 * s.fills.size()) {
    s.fills[(r - r3d::kFills) / 4] = value;
    ++programGeneration_;  // a kept plan's deferred words depend on the fill-ins
    return true;
  }
  if (r >= r3d::kPolygonStipple && r < r3d::kPolygonStipple + 128) {
    s.polygonStipple[(r - r3d::kPolygonStipple) / 4] = value;
    return true;
  }
  return false;
}

// An output register of the vertex unit takes a value (stored only).
void Drawing::show(std::uint32_t reg, std::uint32_t value) {
  board_.registers_[reg] = value;
  if (reg >= kShownColour && reg < kShownColour + 16) board_.registers_[kShownColourFlags] = kColourHasAlpha;
}

float Material::exponent() const {
  return integerExponent ? static_cast<float>(static_cast<std::int32_t>(exponentWord))
                         : std::bit_cast<float>(exponentWord);
}

void Drawing::setMaterial(unsigned face, std::uint32_t offset, std::uint32_t value) {
  Material& m = s_.material[face];
  litFaces_ = 0;
  const float f = std::bit_cast<float>(value);
  const std::uint32_t shown = kShownMaterial[face];
  if (offset < 0x0C) {
    m.ambient[offset / 4] = f;
    show(shown + offset, value);
  } else if (offset < 0x18) {
    m.diffuse[(offset - 0x0C) / 4] = f;
    show(shown + offset, value);
  } else if (offset < 0x24) {
    m.specular[(offset - 0x18) / 4] = f;
    show(shown + offset + 4, value);
  } else if (offset < 0x30) {
    m.emission[(offset - 0x24) / 4] = f;
    show(shown + offset + 4, value);
  } else if (offset == 0x34 || offset == 0x38) {
    // The float exponent of a fractional shininess, or the integer one.
    m.exponentWord = value;
    m.integerExponent = offset == 0x38;
    show(shown + 0x34, value);
    show(kShownExponentFlags[face], m.integerExponent ? kExponentIsInteger : 0);
  } else if (offset == 0x3C) {
    m.diffuse[3] = f;
    show(shown + 0x18, value);
  }
  // +0x30, the base the exponent gives 2^-9 with, is not needed.
}

void Drawing::trackColour() {
  trackMaterial();
  for (unsigned face = 0; face < 2; ++face) {
    if ((s_.vertexMode & (face == 0 ? kTrackFront : kTrackBack)) != 0) showMaterial(face);
  }
}

bool Drawing::tracksColour() const { return (s_.vertexMode & (kTrackFront | kTrackBack)) != 0; }

void Drawing::trackMaterial() {
  const EngineState& s = s_;
  const std::uint32_t mode = s.vertexMode;
  for (unsigned face = 0; face < 2; ++face) {
    if ((mode & (face == 0 ? kTrackFront : kTrackBack)) == 0) continue;
    litFaces_ = 0;
    Material& m = s_.material[face];
    const auto& c = s.givenColour;
    if ((mode & kTrackAmbient) != 0) std::copy_n(c.begin(), 3, m.ambient.begin());
    if ((mode & kTrackDiffuse) != 0) m.diffuse = c;
    if ((mode & kTrackSpecular) != 0) std::copy_n(c.begin(), 3, m.specular.begin());
    if ((mode & kTrackEmission) != 0) std::copy_n(c.begin(), 3, m.emission.begin());
  }
}

void Drawing::showMaterial(unsigned face) {
  const Material& m = s_.material[face];
  const std::uint32_t shown = kShownMaterial[face];
  const auto put = [&](std::uint32_t at, float value) { show(shown + at, std::bit_cast<std::uint32_t>(value)); };
  for (unsigned k = 0; k < 3; ++k) {
    put(0x00 + 4 * k, m.ambient[k]);
    put(0x0C + 4 * k, m.diffuse[k]);
    put(0x1C + 4 * k, m.specular[k]);
    put(0x28 + 4 * k, m.emission[k]);
  }
  put(0x18, m.diffuse[3]);
}

void Drawing::setColour(unsigned component, float value, bool threeComponents) {
  EngineState& s = s_;
  s.colour[component] = unit(value);
  s.givenColour[component] = value;
  if (threeComponents) s.colour[3] = s.givenColour[3] = 1.0f;
  if (component == 2) s.index = value;
}

void Drawing::route(std::uint32_t k, std::uint32_t value) {
  const std::uint32_t w = s_.program[k];
  if (w == 0) return;
  routeTo(w, value);
  for (unsigned bit = 0; bit < kFillCount; ++bit) {
    if ((w >> (kFillShift + bit) & 1) != 0) routeTo(s_.fills[bit], s_.fills[kFillCount + bit]);
  }
}

void Drawing::routeRun(std::uint32_t k, const std::uint32_t* values, std::size_t count) {
  const RoutePlan& plan = routePlan_;
  if (plan.generation != programGeneration_ || plan.k != k || plan.count != count) {
    routeRunAnew(k, values, count);
    return;
  }
  // Each run as the board's decodeRun hands a run it found before to
  // reach registers the engine alone decodes; a deferred word (any other
  // word of a kept plan) routed as route does.
  unsigned g = 0;
  for (std::size_t i = 0; i < count;) {
    if (g < plan.runs && plan.run[g].at == i) {
      const RoutePlan::Run& run = plan.run[g++];
      frameBuffer_.portChanged();
      group(run.form, run.target, run.stored, values + run.at, run.count);
      i += run.count;
      continue;
    }
    route(k + static_cast<std::uint32_t>(i), values[i]);
    ++i;
  }
}

void Drawing::routeDeferred(std::uint32_t k, const std::uint32_t* values, std::size_t count) {
  const RoutePlan& plan = routePlan_;
  if (plan.generation != programGeneration_ || plan.k != k || plan.count != count) return;
  for (std::uint32_t deferred = plan.deferred; deferred != 0; deferred &= deferred - 1) {
    const auto i = static_cast<std::uint32_t>(std::countr_zero(deferred));
    route(k + i, values[i]);
  }
}

bool Drawing::routesCoordinates(std::uint32_t w) const {
  const auto coordinate = [](std::uint32_t name) {
    const std::uint32_t target = ((name & kRouteBits) | kRouteBase) << 2;
    return target >= kTexture4 && target < kTexture4 + 16;
  };
  if (w == 0 || !coordinate(w)) return false;
  for (unsigned bit = 0; bit < kFillCount; ++bit) {
    const std::uint32_t name = s_.fills[bit];
    if ((w >> (kFillShift + bit) & 1) != 0 && name != 0 && !coordinate(name)) return false;
  }
  return true;
}

void Drawing::routeRunAnew(std::uint32_t k, const std::uint32_t* values, std::size_t count) {
  const auto& program = s_.program;
  const std::uint64_t generation = programGeneration_;
  RoutePlan plan;
  bool plain = true;  // every word so far in a run the engine alone decodes
  std::size_t i = 0;
  while (i < count) {
    const std::uint32_t w = program[k + i];
    const std::uint32_t target = ((w & kRouteBits) | kRouteBase) << 2;
    // Packet words whose program words name consecutive registers, with no
    // fill-in and clear of the unit's own program and packet space, go to
    // those registers as one run; any other word goes alone.
    std::size_t n = 1;
    if (w != 0 && (w >> kFillShift & 0xFF) == 0) {
      while (i + n < count && program[k + i + n] == w + n && (w & kRouteBits) + n <= kRouteBits) ++n;
      const std::uint32_t last = target + 4 * static_cast<std::uint32_t>(n - 1);
      if (n > 1 && (last < r3d::kPackets || target >= r3d::kFills + 4 * s_.fills.size()) &&
          board_.decodeRun(target, std::span<const std::uint32_t>(values + i, n))) {
        bool found = false;
        const Board::EngineRun& seen = board_.engineRunOf(target, n, found);
        if (plain && found && plan.runs < RoutePlan::kRuns) {
          plan.run[plan.runs++] = {target, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n),
                                   static_cast<GroupForm>(seen.form), board_.registers_.words(target, n)};
        } else {
          plain = false;
        }
        i += n;
        continue;
      }
      n = 1;
    }
    if (routesCoordinates(w) && count <= 32) {
      plan.deferred |= std::uint32_t{1} << i;
    } else {
      plain = false;
    }
    route(k + i, values[i]);
    ++i;
  }
  if (plain && (plan.runs != 0 || plan.deferred != 0) && programGeneration_ == generation) {
    plan.generation = generation;
    plan.k = k;
    plan.count = count;
    routePlan_ = plan;
  }
}

void Drawing::routeTo(std::uint32_t name, std::uint32_t value) {
  if (name == 0) return;
  const std::uint32_t target = ((name & kRouteBits) | kRouteBase) << 2;
  if (target >= r3d::kPackets && target < r3d::kPackets + r3d::kSpace) {
    board_.fault("a vertex program routes a word into the packet space; dropped");
    return;
  }
  board_.writeWord(target, value, Access::EngineWrite);
}

// ---- Assembly ----

void Drawing::begin(std::uint32_t code) {
  if (open_) {
    // Started again: what a loop or a polygon still waited for is dropped.
    if (onlyKept()) held_ = 0;
    dropOpen();
  }
  open_ = true;
  code_ = code;
  held_ = 0;
  ring_ = kRingInOrder;
  emitted_ = 0;
}

namespace {
// 0xCA0030 as read back: the records' count and selector bits, and the
// slot of the assembly kept.
constexpr std::uint32_t kRecordBits = 0x1F0;
constexpr std::uint32_t kNoRecordHeld = 1u << 8;
constexpr unsigned kAssemblySlotShift = 26;
constexpr std::uint32_t kAssemblySlotBits = 0x3Fu << kAssemblySlotShift;
}  // namespace

std::uint32_t Drawing::assemblyReadBack(std::uint32_t stored) {
  const std::uint32_t word = (stored & ~(kRecordBits | kAssemblySlotBits)) | kNoRecordHeld;
  if (!open_) return word;
  std::size_t k = nextKept_;
  for (std::size_t tried = 0; tried < kAssemblySlots && kept_[k].waiting; ++tried) k = (k + 1) % kAssemblySlots;
  if (kept_[k].waiting) k = nextKept_;
  KeptAssembly& kept = kept_[k];
  const auto slot = static_cast<std::uint32_t>(k + 1);
  nextKept_ = (k + 1) % kAssemblySlots;
  kept.waiting = true;
  kept.code = code_;
  kept.emitted = emitted_;
  kept.held = held_;
  kept.ring = ring_;
  const std::size_t places = std::min(vertices_.size(), std::max(held_, kRing));
  kept.vertices.assign(vertices_.begin(), vertices_.begin() + static_cast<std::ptrdiff_t>(places));
  return word | slot << kAssemblySlotShift;
}

void Drawing::restoreAssembly(std::uint32_t word) {
  const std::uint32_t slot = word >> kAssemblySlotShift;
  if (slot == 0 || slot > kAssemblySlots) {
    // No primitive was open: the begin of the restore opened none either.
    held_ = 0;
    ring_ = kRingInOrder;
    open_ = false;
    return;
  }
  KeptAssembly& kept = kept_[slot - 1];
  kept.waiting = false;
  open_ = true;
  code_ = kept.code;
  emitted_ = kept.emitted;
  held_ = kept.held;
  ring_ = kept.ring;
  if (vertices_.size() < kept.vertices.size()) vertices_.resize(kept.vertices.size());
  std::copy(kept.vertices.begin(), kept.vertices.end(), vertices_.begin());
}

// Whether the vertices held are only those a strip, fan or loop keeps for
// its next piece after drawing one: nothing incomplete.
bool Drawing::onlyKept() const {
  switch (code_) {
    case kLineStrip:
      return emitted_ >= 2;
    case kTriangleStrip:
    case kTriangleFan:
      return emitted_ >= 3;
    case kQuadStrip:
      // An odd vertex of a quad strip is a piece begun.
      return emitted_ >= 4 && emitted_ % 2 == 0;
    default:
      return false;
  }
}

void Drawing::end() {
  if (!open_) return;
  const std::size_t n = held_;
  if (code_ == kLineLoop && emitted_ >= 2) {
    // The closing segment takes the colour of the first vertex.
    line(held(n - 1), held(0), held(0));
    held_ = 0;
  } else if (code_ == kPolygon && n >= 3) {
    polygonOf(vertices_.data(), static_cast<unsigned>(n), vertices_[0], true);
    held_ = 0;
  } else if (onlyKept()) {
    held_ = 0;
  }
  dropOpen();
}

// What is left of the open primitive is incomplete: dropped.
void Drawing::dropOpen() {
  if (held_ != 0) ++counters.primitivesDropped;
  held_ = 0;
  open_ = false;
}

void Drawing::emit() {
  if (!open_ || !board_.knobs_.drawing) return;
  const EngineState& s = s_;
  ++counters.vertices;
  ++emitted_;
  // Built in its place in the list: every member is set (those no stage
  // gives to 0) without clearing the whole vertex first.
  const std::size_t at = held_ < kRing ? ring_[held_] : held_;
  if (at >= vertices_.size()) vertices_.resize(std::max(at + 1, kRing));
  ++held_;
  EngineVertex& v = vertices_[at];
  v.back = FaceColours{};
  if (s.deviceWords) {
    for (unsigned i = 0; i < 4; ++i) v.clip[i] = s.position[i];
  } else {
    DoubleLanes low;
    DoubleLanes high;
    MatrixLanes(matrix_).apply(s.position, low, high);
    std::memcpy(&v.clip[0], &low, sizeof low);
    std::memcpy(&v.clip[2], &high, sizeof high);
  }
  for (unsigned k = 0; k < 4; ++k) v.a[kRed + k] = s.colour[k];
  v.a[kIndex] = s.index;
  v.edge = s.edge;
  if (!s.deviceWords && !stages_.fog && !stages_.lighting && !texture_.active()) {
    // Nothing but the colour: no specular colour, no fog, no texture
    // coordinates.
    for (unsigned k = 0; k < 3; ++k) v.a[kSpecularRed + k] = 0.0f;
    v.a[kFog] = 1.0f;
    for (unsigned k = 0; k < 4; ++k) v.a[kTextureS + k] = 0.0f;
    assemble();
    return;
  }
  if (s.deviceWords) {
    // Post-transform packets: the vertex brings its specular colour and
    // fog factor.
    for (unsigned k = 0; k < 3; ++k) v.a[kSpecularRed + k] = s.specular[k];
    v.a[kFog] = s.fogFactor;
  } else {
    for (unsigned k = 0; k < 3; ++k) v.a[kSpecularRed + k] = 0.0f;
    v.a[kFog] = stages_.fog ? fogFactor() : 1.0f;
    if (stages_.lighting) light(v);
  }
  if (texture_.active()) {
    // Post-transform vertices bring their sphere-mapped coordinates.
    const bool sphere = texture_.sphereMapped() && !s.deviceWords;
    const std::array<double, 2> mapped = sphere ? sphereMap() : std::array<double, 2>{};
    const std::array<double, 4> t = texture_.vertexCoordinates(s.position, sphere ? &mapped : nullptr);
    for (unsigned k = 0; k < 4; ++k) v.a[kTextureS + k] = static_cast<float>(t[k]);
  } else {
    for (unsigned k = 0; k < 4; ++k) v.a[kTextureS + k] = 0.0f;
  }
  assemble();
}

// ---- Runs of vertices ----

bool Drawing::vertexRuns() const {
  const EngineState& s = s_;
  if (!open_ || !board_.knobs_.drawing || s.deviceWords || stages_.fog || texture_.active() ||
      shownColour_ == nullptr || shownColourFlags_ == nullptr || shownNormal_ == nullptr || held_ > kRing) {
    return false;
  }
  switch (code_) {
    case kTriangles:
    case kTriangleStrip:
    case kTriangleFan:
    case kQuads:
    case kQuadStrip:
      return true;
    default:
      return false;
  }
}

// One group of a run (vertexRun).
template <Drawing::GroupForm Form>
__attribute__((always_inline)) inline void Drawing::runTake(RunState& st, const std::uint32_t* values) {
  Batch& b = *st.batch;
  const auto f = [values](unsigned k) { return std::bit_cast<float>(values[k]); };
  switch (Form) {
    case GroupForm::kVertex3:
    case GroupForm::kVertex4: {
      // The vertex at the current attributes, as emit would take it: its
      // values now, the rest when a primitive takes it.
      const std::size_t e = st.e;
      b.px[e] = f(0);
      b.py[e] = f(1);
      b.pz[e] = f(2);
      b.pw[e] = Form == GroupForm::kVertex4 ? f(3) : 1.0f;
      b.colourOf[e] = st.tag;
      b.normal[e] = st.normal;
      st.position = values;
      st.positionW = Form == GroupForm::kVertex4;
      if (++st.e == st.limit) {
        const RunPlace place = runKeep(b, st.e, st.tag, st.normal, st.position, st.positionW, true);
        st.e = place.e;
        st.tag = place.tag;
        st.limit = b.first + Batch::kBatch;
      }
      break;
    }
    case GroupForm::kNormal:
      st.normal = values;
      break;
    case GroupForm::kColour3:
      // As setColour takes the three components; the colour is at the
      // place of the next vertex, the first that takes it.
      b.colours[st.e] = {unit(f(0)), unit(f(1)), unit(f(2)), 1.0f};
      b.givens[st.e] = {f(0), f(1), f(2), 1.0f};
      b.indices[st.e] = f(2);
      st.tag = Batch::kFloatColour | st.e;
      break;
    case GroupForm::kColour4:
      b.colours[st.e] = {unit(f(0)), unit(f(1)), unit(f(2)), unit(f(3))};
      b.givens[st.e] = {f(0), f(1), f(2), f(3)};
      b.indices[st.e] = f(2);
      st.tag = Batch::kFloatColour | st.e;
      break;
    case GroupForm::kPacked3:
      st.tag = Batch::kPackedColour | values[0];
      break;
    case GroupForm::kPacked4:
      st.tag = Batch::kPackedAlpha | values[0];
      break;
    case GroupForm::kPackets:
    case GroupForm::kRun:
      break;  // packets are stored only; kRun is never in a run
  }
}

void Drawing::runGroup(RunState& st, GroupForm form, const std::uint32_t* values) {
  switch (form) {
    case GroupForm::kVertex3:
      runTake<GroupForm::kVertex3>(st, values);
      break;
    case GroupForm::kVertex4:
      runTake<GroupForm::kVertex4>(st, values);
      break;
    case GroupForm::kNormal:
      runTake<GroupForm::kNormal>(st, values);
      break;
    case GroupForm::kColour3:
      runTake<GroupForm::kColour3>(st, values);
      break;
    case GroupForm::kColour4:
      runTake<GroupForm::kColour4>(st, values);
      break;
    case GroupForm::kPacked3:
      runTake<GroupForm::kPacked3>(st, values);
      break;
    case GroupForm::kPacked4:
      runTake<GroupForm::kPacked4>(st, values);
      break;
    case GroupForm::kPackets:
    case GroupForm::kRun:
      break;
  }
}

template <auto... Forms>
Drawing::RunState Drawing::runRepeats(RunState st, const RunGroup* groups, std::size_t count, std::size_t copies,
                                      std::size_t stride, std::size_t repeats) {
  if constexpr (sizeof...(Forms) == 0) {
    for (std::size_t r = 0; r < repeats; ++r) {
      const std::size_t shift = r * stride;
      for (std::size_t i = 0; i < count; ++i) runGroup(st, groups[i].form, groups[i].values + shift);
    }
  } else if (copies == 1) {
    // Each group's values a stride on from one repeat to the next.
    [&]<std::size_t... K>(std::index_sequence<K...>) {
      const std::uint32_t* values[] = {groups[K].values...};
      for (std::size_t r = 0; r < repeats; ++r) {
        (runTake<Forms>(st, values[K]), ...);
        ((values[K] += stride), ...);
      }
    }(std::make_index_sequence<sizeof...(Forms)>{});
  } else {
    for (std::size_t r = 0; r < repeats; ++r) {
      const std::size_t shift = r * stride;
      const RunGroup* g = groups;
      for (std::size_t c = 0; c < copies; ++c) ((runTake<Forms>(st, g->values + shift), ++g), ...);
    }
  }
  return st;
}

[[gnu::noinline]] Drawing::RunPlace Drawing::runKeep(Batch& b, std::size_t e, std::uint64_t tag,
                                                     const std::uint32_t* normal, const std::uint32_t* position,
                                                     bool positionW, bool flush) {
  EngineState& s = s_;
  b.colourAt(tag, s.colour, s.index);
  s.givenColour = b.givenAt(tag);
  for (unsigned k = 0; k < 3; ++k) s.normal[k] = std::bit_cast<float>(normal[k]);
  for (unsigned k = 0; k < 3; ++k) s.position[k] = std::bit_cast<float>(position[k]);
  s.position[3] = positionW ? std::bit_cast<float>(position[3]) : 1.0f;
  b.count = e;
  if (!flush) return {e, tag};
  batchFlush(b);
  // A colour of floats moves to the place of the next vertex: the place it
  // had may take a new colour before the vertices that take this one are
  // built.
  return {b.count, b.takeColour(b, tag, b.count)};
}

// The vertices the primitive holds come first, built already.
void Drawing::batchHeld(Batch& b) {
  const EngineVertex* heldVertices[kRing];
  for (std::size_t k = 0; k < held_ && k < kRing; ++k) heldVertices[k] = &held(k);
  copyHeld(b.built.data(), heldVertices, held_);
  b.heldBuilt(held_);
  b.count = b.first = held_;
}

template <auto... Forms>
Drawing::RunState Drawing::runUnits(RunState st, const RunGroup* groups, std::size_t copies, std::size_t stride,
                                    std::size_t from, std::size_t to) {
  constexpr std::size_t m = sizeof...(Forms);
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    if (copies == 1) {
      const std::uint32_t* values[] = {(groups[K].values + from * stride)...};
      for (std::size_t u = from; u < to; ++u) {
        (runTake<Forms>(st, values[K]), ...);
        ((values[K] += stride), ...);
      }
      return;
    }
    std::size_t r = from / copies;
    std::size_t c = from % copies;
    for (std::size_t u = from; u < to; ++u) {
      const RunGroup* const g = groups + c * m;
      const std::size_t shift = r * stride;
      (runTake<Forms>(st, g[K].values + shift), ...);
      if (++c == copies) {
        c = 0;
        ++r;
      }
    }
  }(std::make_index_sequence<m>{});
  return st;
}

template <auto... Forms>
void Drawing::runReplay(RunState& st, const RunGroup* groups, std::size_t copies, std::size_t stride,
                        std::size_t unit) {
  const RunGroup* const g = groups + unit % copies * sizeof...(Forms);
  const std::size_t shift = unit / copies * stride;
  const auto take = [&]<GroupForm Form>(const std::uint32_t* values) {
    if constexpr (Form == GroupForm::kVertex3 || Form == GroupForm::kVertex4) {
      st.position = values;
      st.positionW = Form == GroupForm::kVertex4;
    } else {
      runTake<Form>(st, values);
    }
  };
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    (take.template operator()<Forms>(g[K].values + shift), ...);
  }(std::make_index_sequence<sizeof...(Forms)>{});
}

unsigned Drawing::vertexLanes() {
  // Only where the lanes are named: with the board's default a run stays on
  // the engine's thread, since handing a run's words and its batches'
  // results between processors' caches costs more than the lanes save
  // wherever the triangles cover pixels.
  if (board_.knobs_.drawingLanes == 0) return 1;
  const unsigned lanes = board_.drawingLanes();
  if (lanes <= 1) return 1;
  if (stages_.lighting) {
    // batchLight's test for its first vertex: while it holds, it lights
    // them all four at a time.
    const StageWords& w = stages_;
    const bool sameForAll = (w.localLights & s_.vertexMode & 0xFF) == 0 && !w.localViewer;
    const bool kept = tracksColour() || litNormalsHold(w.twoSided ? 2 : 1, litNormals_);
    if (!sameForAll || !lightsValid_ || !hasAvx2() || !kept) return 1;
  }
  // What the batches read and would otherwise work out on the way.
  if (!planesValid_) rebuildPlanes();
  target();
  return lanes;
}

template <auto... Forms>
Drawing::RunState Drawing::runOnLanes(RunState st, unsigned lanes, const RunGroup* groups, std::size_t copies,
                                      std::size_t stride, std::size_t units) {
  constexpr std::size_t kBatch = Batch::kBatch;
  // The run's start: batch_, the vertices held first (fewer than a
  // triangle's), the current colour at the place after them.
  const RunState start = st;
  const Batch& startBatch = *st.batch;
  const std::size_t held = startBatch.first;
  const bool lit = stages_.lighting;
  const std::size_t batches = (units + kBatch - 1) / kBatch;
  std::size_t next = 0;   // the run's first batch not drawn
  Batch* last = nullptr;  // the batch drawn last
  for (; next < batches && lanes > 1; lanes = vertexLanes()) {
    const std::size_t round = std::min(batches - next, kLaneBatches * lanes);
    while (vertexLanes_.size() < lanes) vertexLanes_.push_back(std::make_unique<VertexLane>());
    roundBatches_.resize(round);
    // Each batch of the round is a band of the lanes' work.
    const DrawingLanes::Rows work{0, 1, static_cast<std::int64_t>(round) * DrawingLanes::kBandRows};
    board_.lanes_->run(lanes, work, [&](unsigned lane) {
      VertexLane& own = *vertexLanes_[lane];
      if (lit) own.memo = litNormals_;
      std::size_t used = 0;
      board_.lanes_->eachBand(lane, [&](std::int64_t band, std::int64_t) {
        // The round's batch i, into the lane's own storage (which its
        // processor's cache keeps from round to round). Batch k of the run
        // holds the vertices held before it and up to kBatch more, as it
        // would one batch after another: those of the run's first are the
        // primitive's, built already; any other's are the last units of the
        // batch before, taken again.
        const auto i = static_cast<std::size_t>(band / DrawingLanes::kBandRows);
        if (used == own.batches.size()) own.batches.push_back(std::make_unique<Batch>());
        Batch& lb = *own.batches[used++];
        roundBatches_[i] = &lb;
        const std::size_t k = next + i;
        const std::size_t place = k == 0 ? held : 0;
        const std::size_t unit = k * kBatch + place - held;
        const std::size_t end = std::min(units, (k + 1) * kBatch);
        std::copy_n(startBatch.built.begin(), place, lb.built.begin());
        lb.heldBuilt(place);
        lb.first = place;
        lb.edge = startBatch.edge;
        // The current attributes there: the run's, then those of the
        // unit before.
        RunState ls = start;
        ls.batch = &lb;
        ls.e = place;
        ls.limit = std::numeric_limits<std::size_t>::max();
        ls.tag = lb.takeColour(startBatch, start.tag, place);
        if (unit != 0) runReplay<Forms...>(ls, groups, copies, stride, unit - 1);
        runUnits<Forms...>(ls, groups, copies, stride, unit, end);
        lb.count = place + end - unit;
        batchTransform(lb);
        batchTriangleSides(lb, lb.count / 3, own.memo);
      });
    });
    if (lit) litNormals_ = vertexLanes_[0]->memo;
    // In the batches' order, what must be: the triangles drawn, the
    // counters.
    for (std::size_t i = 0; i < round; ++i) batchTriangleDraws(*roundBatches_[i]);
    last = roundBatches_[round - 1];
    const std::size_t taken = std::min(units, (next + round) * kBatch) - next * kBatch;
    counters.vertices += taken;
    emitted_ += taken;
    next += round;
  }
  if (last == nullptr) return runUnits<Forms...>(st, groups, copies, stride, 0, units);
  // What the last batch holds after its last whole triangle starts batch_,
  // and the rest of the run (none if the lanes took it all) goes there, from
  // the current attributes the units drawn left.
  const std::size_t whole = last->count / 3;
  const auto after = static_cast<std::uint32_t>(3 * whole);
  const std::uint32_t ring[kRing] = {after, after + 1, after + 2, after + 3};
  batchKeep(*last, ring, last->count - 3 * whole);
  Batch& b = *st.batch;
  batchHeld(b);
  st.tag = b.takeColour(b, st.tag, b.count);  // the run's colour to the place after them
  st.e = b.count;
  st.limit = b.count + kBatch;
  const std::size_t done = std::min(units, next * kBatch);
  runReplay<Forms...>(st, groups, copies, stride, done - 1);
  return runUnits<Forms...>(st, groups, copies, stride, done, units);
}

void Drawing::vertexRun(const RunGroup* groups, std::size_t count, std::size_t stride, std::size_t repeats) {
  if (!batch_) batch_ = std::make_unique<Batch>();
  Batch& b = *batch_;
  EngineState& s = s_;
  batchHeld(b);
  b.edge = s.edge;
  // Each repeat changes the current attributes and adds its vertices; the
  // registers it stores and shows are those every repeat stores, so the
  // last repeat's values are what they keep, stored once at the end. The
  // current attributes are kept in a RunState meanwhile, and are the
  // engine's again before a batch is drawn and at the end.
  for (unsigned k = 0; k < 3; ++k) b.startNormal[k] = std::bit_cast<std::uint32_t>(s.normal[k]);
  for (unsigned k = 0; k < 4; ++k) b.startPosition[k] = std::bit_cast<std::uint32_t>(s.position[k]);
  RunState st{&b, b.count, b.first + Batch::kBatch, Batch::kFloatColour | b.count, b.startNormal.data(),
              b.startPosition.data(), true};
  b.colours[st.e] = s.colour;
  b.givens[st.e] = s.givenColour;
  b.indices[st.e] = s.index;
  using F = GroupForm;
  // Whether the groups are a vertex's pattern of the forms given, or a
  // packet group the vertex program routes to that pattern once or more;
  // if so they are taken, with no look at a group's form in the loop.
  const auto pattern = [&]<F... Forms>() {
    constexpr std::size_t m = sizeof...(Forms);
    constexpr F kForms[m] = {Forms...};
    const std::size_t first = groups[0].form == F::kPackets ? 1 : 0;
    if (count <= first || (count - first) % m != 0) return false;
    for (std::size_t i = first; i < count; ++i) {
      if (groups[i].form != kForms[(i - first) % m]) return false;
    }
    const std::size_t copies = (count - first) / m;
    // Separate triangles go to the drawing lanes where the run is long
    // enough.
    unsigned lanes = 1;
    if (code_ == kTriangles && copies * repeats >= kLaneRunVertices && (lanes = vertexLanes()) > 1) {
      st = runOnLanes<Forms...>(st, lanes, groups + first, copies, stride, copies * repeats);
    } else {
      st = runRepeats<Forms...>(st, groups + first, count - first, copies, stride, repeats);
    }
    return true;
  };
  // A run that a kick's end cut starts inside a vertex's groups: each
  // pattern in every order it can begin with.
  if (!pattern.operator()<F::kPacked4, F::kVertex3>() && !pattern.operator()<F::kVertex3, F::kPacked4>() &&
      !pattern.operator()<F::kPacked3, F::kVertex3>() && !pattern.operator()<F::kVertex3, F::kPacked3>() &&
      !pattern.operator()<F::kPacked4, F::kNormal, F::kVertex3>() &&
      !pattern.operator()<F::kNormal, F::kVertex3, F::kPacked4>() &&
      !pattern.operator()<F::kVertex3, F::kPacked4, F::kNormal>() &&
      !pattern.operator()<F::kNormal, F::kVertex3>() && !pattern.operator()<F::kVertex3, F::kNormal>() &&
      !pattern.operator()<F::kColour4, F::kVertex3>() && !pattern.operator()<F::kVertex3, F::kColour4>() &&
      !pattern.operator()<F::kColour4, F::kNormal, F::kVertex3>() &&
      !pattern.operator()<F::kNormal, F::kVertex3, F::kColour4>() &&
      !pattern.operator()<F::kVertex3, F::kColour4, F::kNormal>() &&
      !pattern.operator()<F::kColour4, F::kNormal, F::kVertex3, F::kPackets>() &&
      !pattern.operator()<F::kNormal, F::kVertex3, F::kPackets, F::kColour4>() &&
      !pattern.operator()<F::kVertex3, F::kPackets, F::kColour4, F::kNormal>()) {
    st = runRepeats<>(st, groups, count, 1, stride, repeats);
  }
  runKeep(b, st.e, st.tag, st.normal, st.position, st.positionW, false);
  const std::size_t last = (repeats - 1) * stride;
  for (std::size_t i = 0; i < count; ++i) {
    const RunGroup& g = groups[i];
    const std::uint32_t* const values = g.values + last;
    switch (g.form) {
      case GroupForm::kVertex3:
      case GroupForm::kVertex4:
        std::copy_n(values, g.form == GroupForm::kVertex3 ? 3 : 4, g.stored);
        break;
      case GroupForm::kNormal:
        std::copy_n(values, 3, g.stored);
        std::copy_n(values, 3, shownNormal_);
        break;
      case GroupForm::kColour3:
        std::copy_n(values, 3, g.stored);
        for (unsigned k = 0; k < 3; ++k) {
          show(kShownColour + 4 * k, values[k]);
          s.givenColour[k] = std::bit_cast<float>(values[k]);
        }
        show(kShownColour + 12, std::bit_cast<std::uint32_t>(1.0f));
        s.givenColour[3] = 1.0f;
        break;
      case GroupForm::kColour4:
        std::copy_n(values, 4, g.stored);
        for (unsigned k = 0; k < 4; ++k) {
          show(kShownColour + 4 * k, values[k]);
          s.givenColour[k] = std::bit_cast<float>(values[k]);
        }
        break;
      case GroupForm::kPacked3:
      case GroupForm::kPacked4: {
        g.stored[0] = values[0];
        const std::array<float, 4> colour = packedColours(g.form == GroupForm::kPacked4, values[0]);
        for (unsigned c = 0; c < 4; ++c) shownColour_[c] = std::bit_cast<std::uint32_t>(colour[c]);
        *shownColourFlags_ = kColourHasAlpha;
        s.givenColour = colour;
        break;
      }
      case GroupForm::kPackets:
        std::copy_n(values, g.count, g.stored);
        routeDeferred((g.reg - r3d::kPackets) / 4, values, g.count);
        break;
      case GroupForm::kRun:
        break;
    }
  }
  if ((s.vertexMode & (kTrackFront | kTrackBack)) != 0) trackColour();
  batchFlush(b);
}

std::size_t Drawing::packetRun(std::uint32_t r, std::uint32_t* stored, const std::uint32_t* values, std::size_t count,
                               RunGroup* out, std::size_t room) const {
  const RoutePlan& plan = routePlan_;
  if (plan.generation != programGeneration_ || plan.k != (r - r3d::kPackets) / 4 || plan.count != count ||
      plan.runs + 1 > room) {
    return 0;
  }
  out[0] = {GroupForm::kPackets, stored, values, count, r};
  for (unsigned g = 0; g < plan.runs; ++g) {
    const RoutePlan::Run& run = plan.run[g];
    if (!vertexForm(run.form)) return 0;
    out[1 + g] = {run.form, run.stored, values + run.at, run.count, run.target};
  }
  return plan.runs + 1;
}

// The batch's new vertices transformed together, each lane as emit's sums
// in the same order.
void Drawing::batchTransform(Batch& b) {
  const MatrixLanes matrix(matrix_);
  const std::size_t fours = hasAvx2() ? transformFours(matrix_, b.px.data(), b.py.data(), b.pz.data(), b.pw.data(),
                                                       b.x.data(), b.y.data(), b.z.data(), b.w.data(), b.first, b.count)
                                      : b.first;
  for (std::size_t e = fours; e < b.count; ++e) {
    DoubleLanes low;
    DoubleLanes high;
    matrix.apply({b.px[e], b.py[e], b.pz[e], b.pw[e]}, low, high);
    b.x[e] = low[0];
    b.y[e] = low[1];
    b.z[e] = high[0];
    b.w[e] = high[1];
  }
  for (std::size_t e = 0; e < b.first; ++e) {
    const auto& c = b.built[e].clip;
    b.x[e] = c[0];
    b.y[e] = c[1];
    b.z[e] = c[2];
    b.w[e] = c[3];
  }
  b.finite = 0;
  const std::size_t finite =
      hasAvx2() ? finiteFours(b.x.data(), b.y.data(), b.z.data(), b.w.data(), b.finite, b.count) : 0;
  for (std::size_t e = finite; e < b.count; ++e) {
    if (std::isfinite(b.x[e]) && std::isfinite(b.y[e]) && std::isfinite(b.z[e]) && std::isfinite(b.w[e])) {
      b.finite |= std::uint64_t{1} << e;
    }
  }
  b.planesKnown = 0;
  b.windowed = false;
  b.fill = (s_.geometryMode >> 28) == 0 && (s_.vertexMode & kOffsetFill) == 0 &&
           !(stages_.lighting && stages_.twoSided);
}

// The batch's new vertices transformed together (each lane as emit's
// sums, in the same order), then assembled in turn as assemble would; what
// the primitive still holds afterwards starts the next batch.
void Drawing::batchFlush(Batch& b) {
  batchTransform(b);

  // The primitive's held vertices by their place in the batch (words: a
  // piece's places are read one by one, after as many stores of their own).
  std::array<std::uint32_t, kRing> ring = {0, 1, 2, 3};
  std::size_t n = b.first;
  std::uint64_t emitted = emitted_;
  std::size_t e = b.first;
  if (code_ == kTriangles) {
    // Separate triangles lie at places 0, 3, 6 and on; the vertices after
    // the last whole one are held.
    const std::size_t whole = b.count / 3;
    batchTriangles(b, whole);
    n = b.count - 3 * whole;
    for (std::size_t k = 0; k < n; ++k) ring[k] = static_cast<std::uint32_t>(3 * whole + k);
    emitted += b.count - b.first;
    e = b.count;
  }
  for (; e < b.count; ++e) {
    ++emitted;
    const auto place = static_cast<std::uint8_t>(e);
    ring[n++] = place;
    switch (code_) {
      case kTriangleStrip:
        if (n == 3) {
          std::uint8_t order[3] = {static_cast<std::uint8_t>(ring[0]), static_cast<std::uint8_t>(ring[1]), place};
          if ((emitted & 1) == 0) std::swap(order[0], order[1]);
          batchPolygon(b, order, 3, place, false);
          ring[0] = ring[1];
          ring[1] = ring[2];
          n = 2;
        }
        break;
      case kTriangleFan:
        if (n == 3) {
          const std::uint8_t order[3] = {static_cast<std::uint8_t>(ring[0]), static_cast<std::uint8_t>(ring[1]), place};
          batchPolygon(b, order, 3, place, false);
          ring[1] = ring[2];
          n = 2;
        }
        break;
      case kQuads:
        if (n == 4) {
          const std::uint8_t order[4] = {static_cast<std::uint8_t>(place - 3), static_cast<std::uint8_t>(place - 2),
                                         static_cast<std::uint8_t>(place - 1), place};
          batchPolygon(b, order, 4, place, true);
          n = 0;
        }
        break;
      case kQuadStrip:
        if (n == 4) {
          const std::uint8_t order[4] = {static_cast<std::uint8_t>(ring[1]), place, static_cast<std::uint8_t>(ring[2]),
                                         static_cast<std::uint8_t>(ring[0])};
          batchPolygon(b, order, 4, place, false);
          ring[0] = ring[2];
          ring[1] = ring[3];
          n = 2;
        }
        break;
      default:
        break;
    }
  }

  counters.vertices += b.count - b.first;
  emitted_ = emitted;
  batchKeep(b, ring.data(), n);
}

// What the primitive holds goes to its list, in order, and starts the
// batch again.
void Drawing::batchKeep(Batch& b, const std::uint32_t* ring, std::size_t n) {
  const EngineVertex* kept[kRing];
  for (std::size_t k = 0; k < n; ++k) kept[k] = &batchBuilt(b, static_cast<std::uint8_t>(ring[k]));
  if (vertices_.size() < kRing) vertices_.resize(kRing);
  copyHeld(vertices_.data(), kept, n);
  for (std::size_t k = 0; k < n; ++k) kept[k] = &vertices_[k];
  copyHeld(b.built.data(), kept, n);
  b.heldBuilt(n);
  ring_ = kRingInOrder;
  held_ = n;
  b.count = b.first = n;
}

// The separate triangles at places 0, 3, ..., 3 (whole - 1) of the batch,
// each as batchPolygon takes it, in turn: those with a vertex that is not
// finite, and those wholly outside the first plane, are found all at once
// and only counted. While batch.fill holds, so are those inside every plane
// (their vertices lit first where the stages light): which have a vertex
// with w <= 0, which face the way culled, and which have a pixel centre in
// their box; only those go on, each to be scanned.
void Drawing::batchTriangles(Batch& b, std::size_t whole) {
  batchTriangleSides(b, whole, litNormals_);
  batchTriangleDraws(b);
}

void Drawing::batchTriangleSides(Batch& b, std::size_t whole, LitNormals& memo) {
  constexpr std::uint64_t kEveryThird = 0x9249249249249249;  // bits 0, 3, 6, ..., 63
  static_assert(Batch::kEntries <= 64);
  const std::uint64_t starts = kEveryThird & ((std::uint64_t{1} << (3 * whole)) - 1);
  const std::uint64_t notFinite = ~b.finite;
  const std::uint64_t notAllFinite = (notFinite | notFinite >> 1 | notFinite >> 2) & starts;
  std::uint64_t left = starts & ~notAllFinite;
  std::uint64_t outside = 0;
  std::uint64_t inside = 0;    // inside every plane with w > 0
  std::uint64_t scanned = 0;   // of those, drawn with a pixel centre in their box
  if (left != 0) {
    if (!planesValid_) rebuildPlanes();
    if (b.fill) {
      if (!b.windowed) batchWindow(b);
      inside = b.insideAll & b.insideAll >> 1 & b.insideAll >> 2 & left;
    }
    // None inside every plane lies wholly outside the first.
    if ((left & ~inside) != 0) {
      if (b.planesKnown == 0) batchInside(b, 0);
      const std::uint64_t out = ~b.inside[0];
      outside = out & out >> 1 & out >> 2 & left;
      left &= ~outside;
    }
  }
  Batch::Sides& sides = b.sides;
  sides.dropped = static_cast<unsigned>(std::popcount(notAllFinite | outside));
  sides.drawn = 0;
  if (inside != 0) {
    const std::uint64_t positive = b.positiveW & b.positiveW >> 1 & b.positiveW >> 2;
    const std::uint64_t behind = inside & ~positive;
    inside &= positive;
    left &= ~behind;
    std::uint64_t culled = 0;
    scanned = batchFaces(b, inside, culled);
    sides.dropped += static_cast<unsigned>(std::popcount(behind | culled));
    sides.drawn = static_cast<unsigned>(std::popcount(inside & ~culled));
    if (stages_.lighting) batchLight(b, inside | inside << 1 | inside << 2, memo);
  }
  sides.left = left;
  sides.inside = inside;
  sides.scanned = scanned;
}

void Drawing::batchTriangleDraws(Batch& b) {
  const Batch::Sides& sides = b.sides;
  counters.primitivesDropped += sides.dropped;
  counters.primitivesDrawn += sides.drawn;
  const std::uint64_t inside = sides.inside;
  const std::uint64_t scanned = sides.scanned;
  const Target& target = this->target();
  const WindowVertex* flat = nullptr;
  WindowVertex flatOf;  // set with flat
  for (std::uint64_t left = sides.left; left != 0; left &= left - 1) {
    const auto t = static_cast<std::uint8_t>(std::countr_zero(left));
    const std::uint8_t order[3] = {t, static_cast<std::uint8_t>(t + 1), static_cast<std::uint8_t>(t + 2)};
    const std::uint64_t bit = std::uint64_t{1} << t;
    if ((inside & bit) == 0) {
      batchPolygon(b, order, 3, order[2], true);
    } else if ((scanned & bit) != 0 && target.drawable) {
      if (s_.flat) {
        flatOf = WindowVertex{0, 0, 0, 1, {}, true};
        batchValues(b, order[2], flatOf.a);
        flat = &flatOf;
      }
      batchScan(b, order, true, flat);
    }
  }
}

// Of the triangles at the set bits t of `triangles` (vertices t, t + 1 and
// t + 2, inside every plane, windowed): in `culled` those facing the way
// 0xCB0008 culls (by the sign of their window area, summed as polygon's);
// answers those left with a pixel centre in their box, which the scan
// alone can tell apart from those that cover none.
std::uint64_t Drawing::batchFaces(const Batch& b, std::uint64_t triangles, std::uint64_t& culled) {
  const std::uint32_t mode = s_.geometryMode;
  const Target& t = target();
  // The window's pixels lie well within 32 bits.
  const auto bound = [](std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
  };
  const std::array<std::int32_t, 4> bounds = {bound(t.iMin), bound(t.iMax), bound(t.jMin), bound(t.jMax)};
  std::uint64_t ccw = 0;
  std::uint64_t boxed = 0;
  const std::size_t whole = triangles == 0 ? 0 : static_cast<std::size_t>(std::bit_width(triangles) + 2) / 3;
  if (hasAvx2()) {
    facesFours(b.wu.data(), b.wv.data(), b.sx.data(), b.sy.data(), whole, bounds, ccw, boxed);
  } else {
    for (std::uint64_t left = triangles; left != 0; left &= left - 1) {
      const unsigned e = static_cast<unsigned>(std::countr_zero(left));
      const std::uint8_t order[3] = {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(e + 1),
                                     static_cast<std::uint8_t>(e + 2)};
      const std::uint64_t bit = std::uint64_t{1} << e;
      if (batchArea(b, order, 3) > 0) ccw |= bit;
      if (!centreBox(&b.sx[e], &b.sy[e], bounds[0], bounds[1], bounds[2], bounds[3]).empty()) boxed |= bit;
    }
  }
  // Front faces are counter-clockwise unless 0xCB0008 makes clockwise the
  // front.
  const std::uint64_t front = (mode & kClockwiseFront) != 0 ? ~ccw : ccw;
  culled = (((mode & kCullFront) != 0 ? front : 0) | ((mode & kCullBack) != 0 ? ~front : 0)) & triangles;
  return boxed & triangles & ~culled;
}

// Twice the signed area of the polygon of the batch's vertices `order` in
// the window (y upwards), summed as polygon's.
double Drawing::batchArea(const Batch& b, const std::uint8_t* order, unsigned count) {
  double area = 0;
  for (unsigned k = 0; k < count; ++k) {
    const std::uint8_t p = order[k];
    const std::uint8_t q = order[k + 1 == count ? 0 : k + 1];
    area += b.wu[p] * b.wv[q] - b.wu[q] * b.wv[p];
  }
  return area;
}

// The triangle of the batch's vertices `corner` (inside every plane,
// windowed, drawn): scanned at their snapped positions, and rasterized from
// their window positions and values when it covers a pixel.
void Drawing::batchScan(Batch& b, const std::uint8_t (&corner)[3], bool edgeFlags, const WindowVertex* flat) {
  const Target& t = target();
  const std::int64_t x[3] = {b.sx[corner[0]], b.sx[corner[1]], b.sx[corner[2]]};
  const std::int64_t y[3] = {b.sy[corner[0]], b.sy[corner[1]], b.sy[corner[2]]};
  TriangleScan scan(x, y, t.iMin, t.iMax, t.jMin, t.jMax);
  if (!scan.covers()) return;
  WindowVertex w[3];
  for (unsigned m = 0; m < 3; ++m) {
    const std::uint8_t e = corner[m];
    w[m].u = b.wu[e];
    w[m].v = b.wv[e];
    w[m].z = b.wz[e];
    w[m].q = b.wq[e];
    batchValues(b, e, w[m].a);
    w[m].edge = edgeFlags ? b.edge : true;
  }
  const WindowVertex* const given[3] = {&w[0], &w[1], &w[2]};
  rasterScanned(scan, given, flat);
}

// Whether each vertex of the batch lies inside plane p (distance's sums),
// and so every plane before it.
void Drawing::batchInside(Batch& b, std::size_t p) {
  const std::size_t first = b.planesKnown;
  const std::size_t fours = hasAvx2() ? insideFours(planes_.data(), first, p, viewPlanes_, volumePlanes_ - viewPlanes_,
                                                    kGuardMargin, b.x.data(), b.y.data(), b.z.data(), b.w.data(),
                                                    b.inside.data(), b.count)
                                      : 0;
  for (std::size_t q = first; q <= p; ++q) {
    if (fours == 0) b.inside[q] = 0;
    const std::array<double, 4>& plane = planes_[q];
    const double margin = marginOf(q, kGuardMargin);
    for (std::size_t e = fours; e < b.count; ++e) {
      const double w = b.w[e];
      const double d = plane[0] * b.x[e] + plane[1] * b.y[e] + plane[2] * b.z[e] + plane[3] * w + margin * w;
      if (d >= 0) b.inside[q] |= std::uint64_t{1} << e;
    }
  }
  b.planesKnown = p + 1;
}

// polygon() of the batch's vertices `order` (provoking: the flat colour's):
// a vertex that is not finite drops it, and so does a clip plane that
// reachOf would find it wholly outside, both as polygon would; else its
// vertices are built and it goes to polygon.
void Drawing::batchPolygon(Batch& b, const std::uint8_t* order, unsigned count, std::uint8_t provoking,
                           bool edgeFlags) {
  std::uint64_t vertices = 0;
  for (unsigned k = 0; k < count; ++k) vertices |= std::uint64_t{1} << order[k];
  if ((b.finite & vertices) != vertices) {
    ++counters.primitivesDropped;
    return;
  }
  // reachOf over the planes in turn: wholly outside the first plane that
  // not every vertex lies inside of drops it. Whether each vertex of the
  // batch lies inside a plane is found for all of them at once, the first
  // time a polygon gets to that plane.
  if (!planesValid_) rebuildPlanes();
  if (b.fill) {
    if (!b.windowed) batchWindow(b);
    if ((b.insideAll & vertices) == vertices) {
      // Nothing to clip (a vertex with w <= 0 drops it, as polygon's does).
      if ((b.positiveW & vertices) != vertices) {
        ++counters.primitivesDropped;
        return;
      }
      batchFill(b, order, count, provoking, edgeFlags);
      return;
    }
  }
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    if (p >= b.planesKnown) batchInside(b, p);
    const std::uint64_t inside = b.inside[p] & vertices;
    if (inside == 0) {
      ++counters.primitivesDropped;
      return;
    }
    if (inside != vertices) break;
  }
  const EngineVertex* built[4] = {};
  for (unsigned k = 0; k < count; ++k) built[k] = &batchBuilt(b, order[k]);
  polygon(built, count, batchBuilt(b, provoking), edgeFlags);
}

// Every plane's row, and each vertex's window position.
void Drawing::batchWindow(Batch& b) {
  std::uint64_t positive = 0;
  std::uint64_t inside = 0;
  const std::size_t fours =
      hasAvx2() ? windowFours(rowSign_, planes_.data(), viewPlanes_, volumePlanes_ - viewPlanes_, kGuardMargin, inside,
                              b.x.data(), b.y.data(), b.z.data(), b.w.data(), b.wu.data(), b.wv.data(), b.wz.data(),
                              b.wq.data(), b.sx.data(), b.sy.data(), positive, b.count)
                : 0;
  if (fours < b.count) {
    if (b.planesKnown < planes_.size()) batchInside(b, planes_.size() - 1);
    inside = b.count < 64 ? (std::uint64_t{1} << b.count) - 1 : ~std::uint64_t{0};
    for (std::size_t p = 0; p < planes_.size(); ++p) inside &= b.inside[p];
  }
  b.insideAll = inside;
  for (std::size_t e = fours; e < b.count; ++e) {
    const double q = 1.0 / b.w[e];
    b.wu[e] = b.x[e] * q;
    b.wv[e] = rowSign_ * b.y[e] * q;
    b.wz[e] = b.z[e] * q;
    b.wq[e] = q;
    b.sx[e] = snappedWord(std::nearbyint(b.wu[e] * kSubPixels));
    b.sy[e] = snappedWord(std::nearbyint(b.wv[e] * kSubPixels));
    if (b.w[e] > 0.0) positive |= std::uint64_t{1} << e;
  }
  b.positiveW = positive;
  b.windowed = true;
}

// polygon() of the batch's vertices `order`, inside every plane with w > 0,
// while batchFlush found batch.fill: the window positions are the batch's,
// and a triangle's window vertices are taken only when it covers a pixel.
void Drawing::batchFill(Batch& b, const std::uint8_t* order, unsigned count, std::uint8_t provoking,
                        bool edgeFlags) {
  const EngineState& s = s_;
  // Lit as polygon's vertices are, whatever becomes of the polygon; else
  // their values are taken only for a triangle that covers a pixel.
  if (stages_.lighting) {
    std::uint64_t vertices = 0;
    for (unsigned k = 0; k < count; ++k) vertices |= std::uint64_t{1} << order[k];
    batchLight(b, vertices, litNormals_);
  }
  const bool front = (batchArea(b, order, count) > 0) != ((s.geometryMode & kClockwiseFront) != 0);
  if ((front && (s.geometryMode & kCullFront) != 0) || (!front && (s.geometryMode & kCullBack) != 0)) {
    ++counters.primitivesDropped;
    return;
  }
  ++counters.primitivesDrawn;
  const Target& t = target();
  if (!t.drawable) return;
  WindowVertex flatOf;  // set with flat
  const WindowVertex* flat = nullptr;
  if (s.flat) {
    flatOf = WindowVertex{0, 0, 0, 1, {}, true};
    batchValues(b, provoking, flatOf.a);
    flat = &flatOf;
  }
  for (unsigned k = 1; k + 1 < count; ++k) batchScan(b, {order[0], order[k], order[k + 1]}, edgeFlags, flat);
}

// The batch's vertex e built as emit builds it (lit with its own position
// and normal).
const EngineVertex& Drawing::batchBuilt(Batch& b, std::uint8_t e) {
  EngineVertex& v = b.built[e];
  const std::uint64_t bit = std::uint64_t{1} << e;
  if ((b.isBuilt & bit) != 0) return v;
  v.clip = {b.x[e], b.y[e], b.z[e], b.w[e]};
  v.edge = b.edge;
  batchValues(b, e, v.a);
  v.back = stages_.lighting && stages_.twoSided ? b.litOf(1, e) : FaceColours{};
  b.isBuilt |= bit;
  return v;
}

// The values the batch's vertex e carries to its fragments, as emit gives
// them: its colour, lit where the stages light, with no fog or texture
// coordinates.
void Drawing::batchValues(Batch& b, std::uint8_t e, Attributes& a) {
  if ((b.isBuilt >> e & 1) != 0) {
    a = b.built[e].a;
    return;
  }
  std::array<float, 4> colour;
  b.colourAt(b.colourOf[e], colour, a[kIndex]);
  if (stages_.lighting) {
    batchLight(b, std::uint64_t{1} << e, litNormals_);
    for (unsigned k = 0; k < kFaceAttributes; ++k) a[k] = b.lit[0][k][e];
  } else {
    for (unsigned k = 0; k < 4; ++k) a[kRed + k] = colour[k];
    for (unsigned k = 0; k < 3; ++k) a[kSpecularRed + k] = 0.0f;
  }
  a[kFog] = 1.0f;
  for (unsigned k = 0; k < 4; ++k) a[kTextureS + k] = 0.0f;
}

// GL 1.1's sphere map: u the unit vector from the eye to the vertex, n the
// eye normal (the normal matrix's, rescaled and normalised as the lighting
// words say), r = u - 2 n (n · u), m = 2 √(rx² + ry² + (rz + 1)²); s = rx
// / m + 1/2, t = ry / m + 1/2. The board's reading where GL leaves it
// open: a vertex at the eye gives u = 0, and m = 0 gives s = t = 1/2.
std::array<double, 2> Drawing::sphereMap() const {
  const EngineState& s = s_;
  const auto& m = s.eyeMatrix;
  const auto& p = s.position;
  std::array<double, 3> u{};
  for (unsigned j = 0; j < 3; ++j) {
    u[j] = double{m[j]} * p[0] + double{m[4 + j]} * p[1] + double{m[8 + j]} * p[2] + double{m[12 + j]} * p[3];
  }
  const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
  const double inverseLength = uu > 0.0 ? 1.0 / std::sqrt(uu) : 0.0;
  for (double& c : u) c *= inverseLength;
  const auto& nm = s.normalMatrix;
  std::array<double, 3> n{};
  for (unsigned j = 0; j < 3; ++j) {
    n[j] = double{nm[j]} * s.normal[0] + double{nm[3 + j]} * s.normal[1] + double{nm[6 + j]} * s.normal[2];
    if (stages_.rescale) n[j] *= s.rescale;
  }
  if (stages_.normalize) {
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (nn > 0.0) {
      const double inverse = 1.0 / std::sqrt(nn);
      for (double& c : n) c *= inverse;
    }
  }
  const double nu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
  std::array<double, 3> r{};
  for (unsigned j = 0; j < 3; ++j) r[j] = u[j] - 2.0 * n[j] * nu;
  const double length = 2.0 * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0) * (r[2] + 1.0));
  if (!(length > 0.0)) return {0.5, 0.5};
  return {r[0] / length + 0.5, r[1] / length + 0.5};
}

// The board's reading of the fog coefficients c1-c5, with d the distance
// from the eye (|z / w| in eye coordinates):
// - GL_LINEAR: f = c1 + c5 (d - c3). The device module sends c1 = 1 with
//   the start in c3, or, for a range that runs backwards, c1 = 0 with the
//   end in c3; c2 and c4 add nothing.
// - GL_EXP: f = 2^-u with u = c5 d (c5 is the density over ln 2); GL_EXP2:
//   f = 2^-(u²) (c5 the density over the square root of ln 2). From the
//   distance c4 on u has reached c2 and the factor is 0; c4 = 0 sets no
//   such limit.
float Drawing::fogFactor() const {
  const EngineState& s = s_;
  const auto& m = s.eyeMatrix;
  const auto& p = s.position;
  const double z = double{m[2]} * p[0] + double{m[6]} * p[1] + double{m[10]} * p[2] + double{m[14]} * p[3];
  const double w = double{m[3]} * p[0] + double{m[7]} * p[1] + double{m[11]} * p[2] + double{m[15]} * p[3];
  const double d = std::abs(w != 0.0 ? z / w : z);
  const auto& c = s.fogCoefficients;
  double f = 1.0;
  switch (stages_.fogEquation) {
    case FogEquation::Linear:
      f = double{c[0]} + double{c[4]} * (d - c[2]);
      break;
    case FogEquation::Exp:
    case FogEquation::Exp2: {
      if (c[3] > 0.0f && d >= c[3]) return 0.0f;
      const double u = double{c[4]} * d;
      f = std::exp2(-(stages_.fogEquation == FogEquation::Exp ? u : u * u));
      break;
    }
    case FogEquation::None:
      break;
  }
  // Clamped before it narrows, so that no distance overflows a float.
  return static_cast<float>(f > 0.0 ? (f < 1.0 ? f : 1.0) : 0.0);
}

void Drawing::assemble() {
  const std::size_t n = held_;
  // The pieces' vertices in their order; what a strip, fan or loop keeps
  // for its next piece stays where it was built, its place in the order
  // moved on instead.
  EngineVertex* v[kRing];
  for (std::size_t k = 0; k < n && k < kRing; ++k) v[k] = &vertices_[ring_[k]];
  switch (code_) {
    case kPoints:
      point(*v[0]);
      held_ = 0;
      break;
    case kLines:
      if (n == 2) {
        line(*v[0], *v[1], *v[1]);
        held_ = 0;
      }
      break;
    case kLineLoop:
      // Kept: the first vertex and the last.
      if (n == 3) {
        line(*v[1], *v[2], *v[2]);
        std::swap(ring_[1], ring_[2]);
        held_ = 2;
      } else if (n == 2) {
        line(*v[0], *v[1], *v[1]);
      }
      break;
    case kLineStrip:
      if (n == 2) {
        line(*v[0], *v[1], *v[1]);
        std::swap(ring_[0], ring_[1]);
        held_ = 1;
      }
      break;
    case kTriangles:
      if (n == 3) {
        const EngineVertex* order[3] = {v[0], v[1], v[2]};
        polygon(order, 3, *v[2], true);
        held_ = 0;
      }
      break;
    case kTriangleStrip:
      if (n == 3) {
        // Every second triangle is taken in the other order, so that all
        // keep the strip's orientation.
        const EngineVertex* order[3] = {v[0], v[1], v[2]};
        if ((emitted_ & 1) == 0) std::swap(order[0], order[1]);
        polygon(order, 3, *v[2], false);
        ring_ = {ring_[1], ring_[2], ring_[0], ring_[3]};
        held_ = 2;
      }
      break;
    case kTriangleFan:
      if (n == 3) {
        const EngineVertex* order[3] = {v[0], v[1], v[2]};
        polygon(order, 3, *v[2], false);
        std::swap(ring_[1], ring_[2]);
        held_ = 2;
      }
      break;
    case kQuads:
      if (n == 4) {
        const EngineVertex* order[4] = {v[0], v[1], v[2], v[3]};
        polygon(order, 4, *v[3], true);
        held_ = 0;
      }
      break;
    case kQuadStrip:
      if (n == 4) {
        // The quad v0 v1 v3 v2, taken from v1 so that its triangles share
        // the diagonal v1 v2, as a triangle strip of the same vertices
        // splits it.
        const EngineVertex* order[4] = {v[1], v[3], v[2], v[0]};
        polygon(order, 4, *v[3], false);
        ring_ = {ring_[2], ring_[3], ring_[0], ring_[1]};
        held_ = 2;
      }
      break;
    case kPolygon:
      break;
    default:
      // Not a primitive: its vertices are dropped.
      held_ = 0;
      break;
  }
}

void Drawing::polygonOf(const EngineVertex* vertices, unsigned count, const EngineVertex& provoking, bool edgeFlags) {
  if (count <= 4) {
    // A triangle's or a quad's: no list to fill.
    const EngineVertex* order[4] = {&vertices[0], &vertices[1], &vertices[2], &vertices[count - 1]};
    polygon(order, count, provoking, edgeFlags);
    return;
  }
  pointers_.clear();
  for (unsigned i = 0; i < count; ++i) pointers_.push_back(&vertices[i]);
  polygon(pointers_.data(), count, provoking, edgeFlags);
}

// ---- Clipping ----

bool Drawing::finite(const EngineVertex& v) const {
  for (double c : v.clip) {
    if (!std::isfinite(c)) return false;
  }
  return !s_.deviceWords || v.clip[3] > 0.0;
}

// The planes of the view volume and the user planes (none for device
// positions), then the guard box: the clip window, `margin` pixels wider,
// in device units.
void Drawing::rebuildPlanes() {
  // A batch keeps a row of each vertex's sides for every plane there can be.
  static_assert(std::tuple_size_v<decltype(Batch::inside)> >= 6 + kMaxUserPlanes + 4);
  const EngineState& s = s_;
  planes_.clear();
  viewPlanes_ = 0;
  if (!s.deviceWords) {
    const auto& vp = s.viewport;
    planes_.push_back({1, 0, 0, -double{vp[0]}});
    planes_.push_back({-1, 0, 0, double{vp[1]}});
    planes_.push_back({0, 1, 0, -double{vp[2]}});
    planes_.push_back({0, -1, 0, double{vp[3]}});
    planes_.push_back({0, 0, 1, -double{s.depthRange[0]}});
    planes_.push_back({0, 0, -1, double{s.depthRange[1]}});
    viewPlanes_ = planes_.size();
    for (unsigned k = 0; k < s.userPlaneCount; ++k) {
      const auto& p = s.userPlanes[k];
      planes_.push_back({p[0], p[1], p[2], p[3]});
    }
  }
  volumePlanes_ = planes_.size();
  const Target& t = target();
  // Window pixel (i, j) has its centre at X = i, Y = rowSign_ · j.
  rowSign_ = t.up ? -1.0 : 1.0;
  planes_.push_back({1, 0, 0, -static_cast<double>(t.iMin)});
  planes_.push_back({-1, 0, 0, static_cast<double>(t.iMax)});
  planes_.push_back({0, -rowSign_, 0, static_cast<double>(t.jMax)});
  planes_.push_back({0, rowSign_, 0, -static_cast<double>(t.jMin)});
  planesValid_ = true;
}

namespace {

double distance(const std::array<double, 4>& plane, const EngineVertex& v, double margin) {
  return plane[0] * v.clip[0] + plane[1] * v.clip[1] + plane[2] * v.clip[2] + plane[3] * v.clip[3] +
         margin * v.clip[3];
}

// The point where the edge from `in` (inside) to `out` leaves the plane.
// Always taken from the inside vertex, so an edge two polygons share is cut
// at the same point in both.
EngineVertex cut(const EngineVertex& in, const EngineVertex& out, double dIn, double dOut) {
  const double t = dIn / (dIn - dOut);
  EngineVertex v{};
  for (unsigned i = 0; i < 4; ++i) v.clip[i] = in.clip[i] + t * (out.clip[i] - in.clip[i]);
  for (unsigned i = 0; i < kAttributes; ++i) v.a[i] = static_cast<float>(in.a[i] + t * (double{out.a[i]} - in.a[i]));
  for (unsigned i = 0; i < kFaceAttributes; ++i) {
    v.back[i] = static_cast<float>(in.back[i] + t * (double{out.back[i]} - in.back[i]));
  }
  return v;
}

}  // namespace

double Drawing::marginOf(std::size_t plane, double margin) const { return plane < volumePlanes_ ? 0.0 : margin; }

bool Drawing::insideVolume(const EngineVertex& v) {
  if (!planesValid_) rebuildPlanes();
  for (std::size_t p = 0; p < volumePlanes_; ++p) {
    if (distance(planes_[p], v, 0.0) < 0.0) return false;
  }
  return true;
}

// kOutside when the polygon lies wholly outside one of the planes that
// clipping would reach while the polygon is still whole (the planes before
// it keep every vertex inside): clipping would leave nothing of it.
// kInside when every vertex lies inside every plane: clipping would leave
// it as it is.
Drawing::Reach Drawing::reachOf(const EngineVertex* const* vertices, unsigned count, double margin) {
  if (!planesValid_) rebuildPlanes();
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    const double m = marginOf(p, margin);
    unsigned inside = 0;
    for (unsigned k = 0; k < count; ++k) inside += distance(planes_[p], *vertices[k], m) >= 0 ? 1 : 0;
    if (inside == 0) return Reach::kOutside;
    if (inside != count) return Reach::kCrosses;
  }
  return Reach::kInside;
}

// Sutherland-Hodgman against every plane, from clipA_ into clipA_; an
// edge keeps the flag of the vertex it starts at, and the edges the cut
// makes along a plane are no boundary.
void Drawing::clipPolygon(double margin) {
  if (!planesValid_) rebuildPlanes();
  for (std::size_t p = 0; p < planes_.size() && !clipA_.empty(); ++p) {
    const double m = marginOf(p, margin);
    const std::size_t n = clipA_.size();
    bool all = true;
    for (std::size_t k = 0; k < n && all; ++k) all = distance(planes_[p], clipA_[k], m) >= 0;
    if (all) continue;
    clipB_.clear();
    for (std::size_t k = 0; k < n; ++k) {
      const EngineVertex& a = clipA_[k];
      const EngineVertex& b = clipA_[(k + 1) % n];
      const double da = distance(planes_[p], a, m);
      const double db = distance(planes_[p], b, m);
      if (da >= 0) clipB_.push_back(a);
      if ((da >= 0) == (db >= 0)) continue;
      if (da >= 0) {
        clipB_.push_back(cut(a, b, da, db));
        clipB_.back().edge = false;
      } else {
        clipB_.push_back(cut(b, a, db, da));
        clipB_.back().edge = a.edge;
      }
    }
    std::swap(clipA_, clipB_);
  }
}

// Liang-Barsky: false when nothing of the segment is left.
bool Drawing::clipLine(EngineVertex& a, EngineVertex& b, double margin) {
  if (!planesValid_) rebuildPlanes();
  double t0 = 0.0;
  double t1 = 1.0;
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    const double m = marginOf(p, margin);
    const double da = distance(planes_[p], a, m);
    const double db = distance(planes_[p], b, m);
    if (da < 0 && db < 0) return false;
    if (da < 0) t0 = std::max(t0, da / (da - db));
    if (db < 0) t1 = std::min(t1, da / (da - db));
    if (t0 > t1) return false;
  }
  const EngineVertex from = a;
  const EngineVertex to = b;
  if (t1 < 1.0) b = cut(from, to, t1, t1 - 1.0);
  if (t0 > 0.0) a = cut(from, to, t0, t0 - 1.0);
  return true;
}

WindowVertex Drawing::toWindow(const EngineVertex& v) const {
  const double q = 1.0 / v.clip[3];
  return WindowVertex{v.clip[0] * q, rowSign_ * v.clip[1] * q, v.clip[2] * q, q, v.a, v.edge};
}

// ---- Primitives ----

void Drawing::point(const EngineVertex& a) {
  if (!planesValid_) rebuildPlanes();
  if (!finite(a) || (!s_.deviceWords && !insideVolume(a)) || !(a.clip[3] > 0.0)) {
    ++counters.primitivesDropped;
    return;
  }
  ++counters.primitivesDrawn;
  rasterPoint(toWindow(a));
}

void Drawing::line(const EngineVertex& a, const EngineVertex& b, const EngineVertex& colourOf) {
  EngineVertex from = a;
  EngineVertex to = b;
  const double margin = std::min(kLargestMargin, std::abs(double{s_.lineWidth}) / 2 + kGuardMargin);
  if (!finite(a) || !finite(b) || !clipLine(from, to, margin) || !(from.clip[3] > 0.0) || !(to.clip[3] > 0.0)) {
    ++counters.primitivesDropped;
    return;
  }
  ++counters.primitivesDrawn;
  const WindowVertex flat{0, 0, 0, 1, colourOf.a, true};
  rasterLine(toWindow(from), toWindow(to), s_.flat ? &flat : nullptr);
}

void Drawing::polygon(const EngineVertex* const* vertices, unsigned count, const EngineVertex& provoking,
                      bool edgeFlags) {
  const EngineState& s = s_;
  for (unsigned i = 0; i < count; ++i) {
    if (!finite(*vertices[i])) {
      ++counters.primitivesDropped;
      return;
    }
  }
  const Reach reach = reachOf(vertices, count, kGuardMargin);
  if (reach == Reach::kOutside) {
    ++counters.primitivesDropped;
    return;
  }
  window_.clear();
  if (reach == Reach::kInside) {
    // Nothing to clip: the vertices go to the window as they are.
    for (unsigned i = 0; i < count; ++i) {
      if (!(vertices[i]->clip[3] > 0.0)) {
        ++counters.primitivesDropped;
        return;
      }
      window_.push_back(toWindow(*vertices[i]));
      if (!edgeFlags) window_.back().edge = true;
    }
  } else {
    clipA_.clear();
    for (unsigned i = 0; i < count; ++i) {
      clipA_.push_back(*vertices[i]);
      if (!edgeFlags) clipA_.back().edge = true;
    }
    clipPolygon(kGuardMargin);
    for (const EngineVertex& v : clipA_) {
      if (!(v.clip[3] > 0.0)) {
        ++counters.primitivesDropped;
        return;
      }
      window_.push_back(toWindow(v));
    }
  }
  if (window_.size() < 3) {
    ++counters.primitivesDropped;
    return;
  }
  // Twice the signed area in the window (y upwards): positive is
  // counter-clockwise.
  double area = 0;
  for (std::size_t k = 0; k < window_.size(); ++k) {
    const WindowVertex& p = window_[k];
    const WindowVertex& q = window_[(k + 1) % window_.size()];
    area += p.u * q.v - q.u * p.v;
  }
  unsigned mode = s.geometryMode >> 30;
  bool backLit = false;
  if (!s.deviceWords) {
    const bool front = (area > 0) != ((s.geometryMode & kClockwiseFront) != 0);
    if ((front && (s.geometryMode & kCullFront) != 0) || (!front && (s.geometryMode & kCullBack) != 0)) {
      ++counters.primitivesDropped;
      return;
    }
    if (!front) mode = s.geometryMode >> 28 & 3;
    backLit = !front && stages_.lighting && stages_.twoSided;
  }
  ++counters.primitivesDrawn;
  WindowVertex flatOf{0, 0, 0, 1, provoking.a, true};
  if (backLit) {
    // Two-sided lighting: a back face takes its vertices' back colours.
    for (std::size_t k = 0; k < window_.size(); ++k) {
      const FaceColours& back = reach == Reach::kInside ? vertices[k]->back : clipA_[k].back;
      std::copy_n(back.begin(), kFaceAttributes, window_[k].a.begin());
    }
    std::copy_n(provoking.back.begin(), kFaceAttributes, flatOf.a.begin());
  }
  const WindowVertex* flat = s.flat ? &flatOf : nullptr;
  const std::size_t n = window_.size();
  const std::uint32_t offsetOn = mode == kModeFill ? kOffsetFill : mode == kModeLine ? kOffsetLine : kOffsetPoint;
  if ((s.vertexMode & offsetOn) != 0) offsetDepth();
  switch (mode) {
    case kModeFill:
      for (std::size_t k = 1; k + 1 < n; ++k) rasterTriangle(window_[0], window_[k], window_[k + 1], flat);
      break;
    case kModeLine:
      for (std::size_t k = 0; k < n; ++k) {
        if (window_[k].edge) rasterLine(window_[k], window_[(k + 1) % n], flat);
      }
      break;
    case kModePoint:
      for (std::size_t k = 0; k < n; ++k) {
        if (!window_[k].edge) continue;
        WindowVertex p = window_[k];
        if (flat != nullptr) {
          std::copy_n(flat->a.begin(), kFaceAttributes, p.a.begin());
          p.a[kIndex] = flat->a[kIndex];
        }
        rasterPoint(p);
      }
      break;
    default:
      break;
  }
}

// GL's offset: factor times the polygon's largest depth slope (its depth
// gradient's length in depth units per pixel, from Newell's normal of the
// window polygon) plus the units, one unit being one step of the 24-bit
// depth buffer. An edge-on polygon has no slope to scale.
void Drawing::offsetDepth() {
  const std::size_t n = window_.size();
  double nu = 0;
  double nv = 0;
  double nz = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const WindowVertex& a = window_[k];
    const WindowVertex& b = window_[(k + 1) % n];
    nu += (a.v - b.v) * (a.z + b.z);
    nv += (a.z - b.z) * (a.u + b.u);
    nz += (a.u - b.u) * (a.v + b.v);
  }
  const double slope = nz != 0.0 ? std::hypot(nu / nz, nv / nz) : 0.0;
  const double offset = double{s_.offsetFactor} * slope + double{s_.offsetUnits};
  if (!std::isfinite(offset)) return;
  for (WindowVertex& v : window_) v.z += offset;
}

}  // namespace qlp::board

namespace qlp::board {

DrawingCounters Board::drawingCounters() const {
  std::lock_guard lock(mutex_);
  return drawing_->counters;
}

void Board::clearDrawingCounters() {
  std::lock_guard lock(mutex_);
  drawing_->counters = DrawingCounters{};
}

}  // namespace qlp::board
