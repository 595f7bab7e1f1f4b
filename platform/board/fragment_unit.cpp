// The 3D engine's fragment side (drawing.h): the target the draw
// configuration names, GL's fragment tests, blending and logic ops, and the
// write into the frame buffer.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <immintrin.h>

#include "board/drawing.h"
#include "board/lanes.h"
#include "board/machine_internal.h"
#include "board/triangle_scan.h"
#include "saturating_int.h"

namespace qlp::board {
namespace {

namespace r3d {
constexpr std::uint32_t kBlend = 0xD21110;
constexpr std::uint32_t kDepthStencilMask = 0xD21120;
constexpr std::uint32_t kStencil = 0xD21124;
constexpr std::uint32_t kAlphaTest = 0xD21128;
constexpr std::uint32_t kRasterDepth = 0x921164;  // depth in bits 31-8
constexpr std::uint32_t kRasterFog = 0x921160;    // the fog factor × 255 in bits 7-0
constexpr std::uint32_t kRasterFogFloat = 0xA0015C;
constexpr std::uint32_t kRasterTexel = 0x921154;  // a << 24 | r << 16 | g << 8 | b
constexpr std::uint32_t kFogColour = 0xD21134;    // red in bits 23-16
constexpr std::uint32_t kTextureEnvironment = 0xE00408;
constexpr std::uint32_t kGeometryMode = 0xCB0008;
constexpr std::uint32_t kLightingMode = 0xCB0010;
constexpr std::uint32_t kSpanRow = 0xCC00E0;        // negated
constexpr std::uint32_t kSpanDepthStep = 0xCC01C8;
constexpr std::uint32_t kSpanRunColumn = 0xCC00C0;
constexpr std::uint32_t kSpanRunDepth = 0xCC01C0;
constexpr std::uint32_t kSpanRunFirst = 0xE0041C;  // a run's first pixel, drawn as the next ones
constexpr std::uint32_t kSpanRunNext = 0xE00420;
constexpr std::uint32_t kPointRow = 0xD000E0;     // screen row, 16.16
constexpr std::uint32_t kPointColumn = 0xD000C0;  // screen column, 16.16
constexpr std::uint32_t kPointDepth = 0xD001C0;   // the depth word >> 2
constexpr std::uint32_t kPointDraw = 0xD00120;
constexpr std::uint32_t kRasterColour = 0x900140;  // four floats
constexpr std::uint32_t kRasterIndex = 0x900148;
}  // namespace r3d

// The fourth word of a depth point.
constexpr std::uint32_t kDepthPointWord = 6;

// 0xA00404.
constexpr std::uint32_t kBlendOrLogic = 0x40;
constexpr std::uint32_t kDepthTest = 0x200;
constexpr std::uint32_t kStencilTest = 0x400;
constexpr std::uint32_t kAlphaTest = 0x10000;
// 0xA00850.
constexpr std::uint32_t kMaskPlaneOn = 1;
// 0xE00404 (0xA00404): the stages.
constexpr std::uint32_t kFogOn = 0x400000;
constexpr std::uint32_t kAddSpecular = 0x2000000;
constexpr std::uint32_t kTextureApplied = 0x10000000;
// 0xCB0008.
constexpr std::uint32_t kLightingOn = 0x20;
constexpr std::uint32_t kSeparateSpecular = 0x1000;
// 0xCB0010.
constexpr std::uint32_t kLightAmbient = 0x1;
constexpr std::uint32_t kTwoSided = 0x8 | 0x2000000;
constexpr std::uint32_t kRescale = 0x20;
constexpr std::uint32_t kNoNormalize = 0x40;
constexpr std::uint32_t kLocalViewer = 0x80;
constexpr std::uint32_t kEyeSpace = 0x4000000;
constexpr unsigned kFogEquationShift = 28;

// Bits 30-28 of 0xCB0010: one bit per equation.
FogEquation fogEquationOf(std::uint32_t lightingMode) {
  switch (lightingMode >> kFogEquationShift & 7) {
    case 1:
      return FogEquation::Linear;
    case 2:
      return FogEquation::Exp;
    case 4:
      return FogEquation::Exp2;
    default:
      return FogEquation::None;
  }
}
// 0xD21110 bits 10-8.
constexpr std::uint32_t kOperationBlend = 2;
constexpr std::uint32_t kOperationLogic = 0;

constexpr std::int64_t kDepthMax = 0xFFFFFF;

// A plain triangle goes to the drawing lanes when it has more than
// kLaneRows rows and about 4096 pixels or more (twice its area in square
// sub-pixels at least kLaneDoubleArea): below, handing it over and the
// lanes' caches taking its rows from the engine's cost more than the lanes
// gain, once smaller triangles are drawn between the large ones.
constexpr std::int64_t kLaneRows = 32;
constexpr std::int64_t kLaneDoubleArea = std::int64_t{2 * 4096} * 256 * 256;
constexpr std::uint32_t kStencilMax = 15;  // the formats' four stencil bits
constexpr double kAlphaScale = 65280.0;

// A smooth plain span of one buffer of 8-8-8 pixels without stages, as
// Drawing::plainSpan draws it one pixel at a time: the steps along the row
// of the values at its first pixel (depth z and red in zr, green and blue
// in gb, and q; the values themselves go to plainRun888Avx2 in registers),
// the depth test (depth null: none) and the store.
struct PlainRun {
  __m128d zrStep;
  __m128d gbStep;
  double qStep;
  double inverseQ;  // non-zero: every pixel's 1 / q
  std::uint32_t* depth;
  unsigned depthFunc;
  bool depthWrite;
  std::byte* buffer;
  std::uint32_t mask;
  std::array<double, 3> scale;
  std::uint64_t written = 0;
  bool passed = false;
};

// Which of four pixels pass depth function kFunc (GL_NEVER to GL_ALWAYS as
// 0 to 7), their new depths against the stored ones (both below 2^24).
template <unsigned kFunc>
__attribute__((target("avx2"))) __m128i depthPasses(__m128i depth, __m128i stored) {
  const __m128i all = _mm_set1_epi32(-1);
  if constexpr (kFunc == 0) return _mm_setzero_si128();
  if constexpr (kFunc == 1) return _mm_cmpgt_epi32(stored, depth);
  if constexpr (kFunc == 2) return _mm_cmpeq_epi32(depth, stored);
  if constexpr (kFunc == 3) return _mm_xor_si128(_mm_cmpgt_epi32(depth, stored), all);
  if constexpr (kFunc == 4) return _mm_cmpgt_epi32(depth, stored);
  if constexpr (kFunc == 5) return _mm_xor_si128(_mm_cmpeq_epi32(depth, stored), all);
  if constexpr (kFunc == 6) return _mm_xor_si128(_mm_cmpgt_epi32(stored, depth), all);
  return all;
}

// What plainRun888Avx2 keeps from one step to the next: the span's fixed
// words and values, and the pixel's values, stepped.
struct PlainLanes {
  __m256d zero;
  __m256d one;
  __m256d half;
  __m256d depthMax;
  __m256d scaleR;
  __m256d scaleG;
  __m256d scaleB;
  __m256d inverseQ;
  __m256d pStep;  // the steps of z, red, green, blue
  __m128i mask;
  __m128i lowByte;
  std::uint32_t* depthWords;
  std::byte* buffer;
  bool depthWrite;
  double qStep;
  __m256d p;  // z, red, green, blue at the next pixel
  double q;
  std::uint64_t written;
  bool passed;
};

// How a step of plainRun888Avx2 takes its four pixels: all four inside the
// span; only `lanes` inside it, the four words read whole and those of the
// others written back as they were (the row goes on past them); only
// `lanes` inside it at the row's end, their words read and written under a
// mask.
enum class Lanes { Whole, Blended, Masked };

// How a span's values are divided by q: q is 1 (nothing to divide: a
// product by 1 is the value itself), one 1 / q serves every pixel, or each
// pixel takes its own.
enum class QForm { One, Fixed, PerPixel };

// plainRun888Avx2's step: four pixels from `at` on, `lanes` the ones inside
// the span.
template <unsigned kFunc, QForm kQ, Lanes kLanes>
__attribute__((target("avx2"), always_inline)) inline void plainFour(PlainLanes& l, std::size_t at, __m128i lanes) {
  const __m256d p0 = l.p;
  const __m256d p1 = _mm256_add_pd(p0, l.pStep);
  const __m256d p2 = _mm256_add_pd(p1, l.pStep);
  const __m256d p3 = _mm256_add_pd(p2, l.pStep);
  l.p = _mm256_add_pd(p3, l.pStep);
  constexpr bool kLast = kLanes == Lanes::Masked;
  __m256d w = l.inverseQ;
  if constexpr (kQ == QForm::PerPixel) {
    const double q0 = l.q;
    const double q1 = q0 + l.qStep;
    const double q2 = q1 + l.qStep;
    const double q3 = q2 + l.qStep;
    l.q = q3 + l.qStep;
    w = _mm256_div_pd(l.one, _mm256_set_pd(q3, q2, q1, q0));
  }
  // (z0, z1, g0, g1), (r0, r1, b0, b1), and the same of pixels 2 and 3.
  const __m256d zg01 = _mm256_unpacklo_pd(p0, p1);
  const __m256d rb01 = _mm256_unpackhi_pd(p0, p1);
  const __m256d zg23 = _mm256_unpacklo_pd(p2, p3);
  const __m256d rb23 = _mm256_unpackhi_pd(p2, p3);
  __m128i pass = lanes;
  if constexpr (kFunc < 8) {
    // z + 0.5 clamped to the depth range (NaN to 0: maxpd gives its second
    // operand where a lane is NaN), then truncated.
    const __m256d z = _mm256_permute2f128_pd(zg01, zg23, 0x20);
    const __m128i depth = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(z, l.half), l.zero), l.depthMax));
    auto* words = reinterpret_cast<int*>(l.depthWords + at);
    const __m128i old = kLast ? _mm_maskload_epi32(words, lanes) : _mm_loadu_si128(reinterpret_cast<__m128i*>(words));
    pass = _mm_and_si128(depthPasses<kFunc>(depth, _mm_srli_epi32(old, 8)), lanes);
    if (l.depthWrite) {
      const __m128i value = _mm_or_si128(_mm_slli_epi32(depth, 8), _mm_and_si128(old, l.lowByte));
      if constexpr (kLast) {
        _mm_maskstore_epi32(words, pass, value);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), _mm_blendv_epi8(old, value, pass));
      }
    }
  }
  const auto passes = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass)));
  l.passed = l.passed || passes != 0;
  l.written += static_cast<unsigned>(std::popcount(passes));
  // Each channel clamped to [0, 1] as unitOf does, then c * (2^k - 1) +
  // 0.5, truncated.
  __m256d r = _mm256_permute2f128_pd(rb01, rb23, 0x20);
  __m256d g = _mm256_permute2f128_pd(zg01, zg23, 0x31);
  __m256d b = _mm256_permute2f128_pd(rb01, rb23, 0x31);
  if constexpr (kQ != QForm::One) {
    r = _mm256_mul_pd(r, w);
    g = _mm256_mul_pd(g, w);
    b = _mm256_mul_pd(b, w);
  }
  r = _mm256_min_pd(_mm256_max_pd(r, l.zero), l.one);
  g = _mm256_min_pd(_mm256_max_pd(g, l.zero), l.one);
  b = _mm256_min_pd(_mm256_max_pd(b, l.zero), l.one);
  const __m128i red = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(r, l.scaleR), l.half));
  const __m128i green = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(g, l.scaleG), l.half));
  const __m128i blue = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(b, l.scaleB), l.half));
  const __m128i source = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(green, 8)), blue);
  auto* pixels = reinterpret_cast<int*>(l.buffer + at * 4);
  const __m128i old = kLast ? _mm_maskload_epi32(pixels, pass) : _mm_loadu_si128(reinterpret_cast<__m128i*>(pixels));
  const __m128i value = _mm_or_si128(_mm_andnot_si128(l.mask, old), _mm_and_si128(source, l.mask));
  if constexpr (kLast) {
    _mm_maskstore_epi32(pixels, pass, value);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                     kFunc >= 7 && kLanes == Lanes::Whole ? value : _mm_blendv_epi8(old, value, pass));
  }
}

// The pixels x0 to x1 of `run` (base: the row's first pixel), four a step
// with AVX2; the last step takes the one to three pixels left, the words of
// the pixels past x1 written back as they were (read and written under a
// mask where the row ends first, so nothing beyond the row is touched). kFunc is the depth function (0 to 7), or 8 where
// there is no depth test; kQ: how 1 / q is taken (PerPixel: at each pixel, else
// run.inverseQ serves). The depth and the three channels of a pixel sit in
// the four lanes of one register and are stepped to the next pixel by one
// addition of their four steps, q in a chain of its own: the same
// additions, in the same order, as the pixel-at-a-time loop's. Four
// pixels' registers are then turned into one register a value, and every
// lane takes the same products, clamps and truncations as that loop's one
// value, so each pixel comes out bit for bit the same. The depth and colour
// words of pixels that fail the test are left as they were.
__attribute__((target("avx2"), always_inline)) inline PlainLanes lanesOf(const PlainRun& run) {
  return PlainLanes{_mm256_setzero_pd(),
               _mm256_set1_pd(1.0),
               _mm256_set1_pd(0.5),
               _mm256_set1_pd(static_cast<double>(kDepthMax)),
               _mm256_set1_pd(run.scale[0]),
               _mm256_set1_pd(run.scale[1]),
               _mm256_set1_pd(run.scale[2]),
               _mm256_set1_pd(run.inverseQ),
               _mm256_insertf128_pd(_mm256_castpd128_pd256(run.zrStep), run.gbStep, 1),
               _mm_set1_epi32(static_cast<int>(run.mask)),
               _mm_set1_epi32(0xFF),
               run.depth,
               run.buffer,
               run.depthWrite,
               run.qStep,
               _mm256_setzero_pd(),
               0.0,
               0,
               false};
}

template <unsigned kFunc, QForm kQ>
__attribute__((target("avx2"), always_inline)) inline void plainSpanOf(PlainLanes& l, std::size_t base,
                                                                       std::int64_t x0, std::int64_t x1) {
  std::int64_t x = x0;
  for (; x + 4 <= x1; x += 4) {
    plainFour<kFunc, kQ, Lanes::Whole>(l, base + static_cast<std::size_t>(x), _mm_set1_epi32(-1));
  }
  if (x < x1) {
    const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(x1 - x)), _mm_setr_epi32(0, 1, 2, 3));
    if (x + 4 <= std::int64_t{kRowPixels}) {
      plainFour<kFunc, kQ, Lanes::Blended>(l, base + static_cast<std::size_t>(x), lanes);
    } else {
      plainFour<kFunc, kQ, Lanes::Masked>(l, base + static_cast<std::size_t>(x), lanes);
    }
  }
}

template <unsigned kFunc, QForm kQ>
__attribute__((target("avx2"))) void plainRun888Avx2(PlainRun& run, __m128d zr, __m128d gb, double q,
                                                     std::size_t base, std::int64_t x0, std::int64_t x1) {
  PlainLanes l = lanesOf(run);
  l.p = _mm256_insertf128_pd(_mm256_castpd128_pd256(zr), gb, 1);
  l.q = q;
  plainSpanOf<kFunc, kQ>(l, base, x0, x1);
  run.written += l.written;
  run.passed = run.passed || l.passed;
}

// A triangle's rows for plainRows888Avx2: the clip, the planes of the
// values a plain span steps, and the window.
template <class Clip>
struct PlainTriangle {
  const Clip& clip;
  const Shading::Plane& z;
  const Shading::Plane& red;
  const Shading::Plane& green;
  const Shading::Plane& blue;
  const Shading::Plane& q;
  std::int64_t originX;
  std::int64_t originY;
  bool up;
};

// The lane drawing a triangle's rows on the drawing lanes, and the scan
// row of the rows' first.
struct LaneRows {
  DrawingLanes& lanes;
  unsigned lane;
  std::int64_t first;
};

// Every span of a triangle's rows from the scan's current row to its last,
// or on the drawing lanes the rows of the bands the lane takes, as
// plainRun888Avx2 draws one, the lanes' fixed values set once for all of
// them. A band's first row is set in the scan afresh (stepped to where it
// follows the last row drawn).
template <unsigned kFunc, QForm kQ, class Clip>
__attribute__((target("avx2"), always_inline)) inline void plainRowsTo(PlainLanes& l, const PlainTriangle<Clip>& t,
                                                                       TriangleScan& scan, std::int64_t end) {
  do {
    if (scan.lo() > scan.hi()) continue;
    const std::int64_t j = scan.row();
    const std::int64_t y = t.up ? t.originY - j : t.originY + j;
    const std::size_t base = static_cast<std::size_t>(y) * kRowPixels;
    // The row's parts the clip lets through (at most one per clip
    // rectangle), then their pixels.
    std::int64_t parts[2 * kClipRects];
    std::size_t n = 0;
    t.clip.spans(y, t.originX + scan.lo(), t.originX + scan.hi() + 1, [&](std::int64_t x0, std::int64_t x1) {
      parts[n++] = x0;
      parts[n++] = x1;
    });
    for (std::size_t k = 0; k < n; k += 2) {
      const auto u0 = static_cast<double>(parts[k] - t.originX);
      const auto v = static_cast<double>(j);
      l.p = _mm256_set_pd(t.blue.at(u0, v), t.green.at(u0, v), t.red.at(u0, v), t.z.at(u0, v));
      l.q = t.q.at(u0, v);
      plainSpanOf<kFunc, kQ>(l, base, parts[k], parts[k + 1]);
    }
  } while (scan.row() < end && scan.nextRow());
}

template <unsigned kFunc, QForm kQ, class Clip>
__attribute__((target("avx2"))) void plainRows888Avx2(PlainRun& run, const PlainTriangle<Clip>& t, TriangleScan& scan,
                                                      const LaneRows* lane) {
  PlainLanes l = lanesOf(run);
  if (lane == nullptr) {
    plainRowsTo<kFunc, kQ>(l, t, scan, scan.lastRow());
  } else {
    std::uint32_t at = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    while (lane->lanes.nextBand(lane->lane, at, first, last)) {
      const std::int64_t j = lane->first + first;
      if (j == scan.row() + 1) {
        scan.nextRow();
      } else if (j != scan.row()) {
        scan.setRow(j);
      }
      plainRowsTo<kFunc, kQ>(l, t, scan, lane->first + last);
    }
  }
  run.written += l.written;
  run.passed = run.passed || l.passed;
}

// plainRows888Avx2 by depth function (the last where there is no depth
// test), with one 1 / q and with 1 / q at each pixel.
template <class Clip>
using PlainRowsFunction = void (*)(PlainRun&, const PlainTriangle<Clip>&, TriangleScan&, const LaneRows*);
template <class Clip, QForm kQ>
constexpr PlainRowsFunction<Clip> kPlainRowsOf[9] = {
    plainRows888Avx2<0, kQ, Clip>, plainRows888Avx2<1, kQ, Clip>, plainRows888Avx2<2, kQ, Clip>,
    plainRows888Avx2<3, kQ, Clip>, plainRows888Avx2<4, kQ, Clip>, plainRows888Avx2<5, kQ, Clip>,
    plainRows888Avx2<6, kQ, Clip>, plainRows888Avx2<7, kQ, Clip>, plainRows888Avx2<8, kQ, Clip>};
template <class Clip>
constexpr const PlainRowsFunction<Clip>* kPlainRows[3] = {kPlainRowsOf<Clip, QForm::One>, kPlainRowsOf<Clip, QForm::Fixed>,
                                                          kPlainRowsOf<Clip, QForm::PerPixel>};

// plainRun888Avx2 by depth function (the last where there is no depth
// test), with one 1 / q and with 1 / q at each pixel.
using PlainRunFunction = void (*)(PlainRun&, __m128d, __m128d, double, std::size_t, std::int64_t, std::int64_t);
// (Plain arrays: the vector arguments' attributes do not go through a
// template argument.)
template <QForm kQ>
constexpr PlainRunFunction kPlainRunsOf[9] = {
    plainRun888Avx2<0, kQ>, plainRun888Avx2<1, kQ>, plainRun888Avx2<2, kQ>,
    plainRun888Avx2<3, kQ>, plainRun888Avx2<4, kQ>, plainRun888Avx2<5, kQ>,
    plainRun888Avx2<6, kQ>, plainRun888Avx2<7, kQ>, plainRun888Avx2<8, kQ>};
constexpr const PlainRunFunction* kPlainRuns[3] = {kPlainRunsOf<QForm::One>, kPlainRunsOf<QForm::Fixed>,
                                                   kPlainRunsOf<QForm::PerPixel>};

// The QForm of a span whose every pixel's 1 / q is inverseQ (0: each
// pixel takes its own).
constexpr std::size_t qFormOf(double inverseQ) {
  return static_cast<std::size_t>(inverseQ == 0   ? QForm::PerPixel
                                  : inverseQ == 1 ? QForm::One
                                                  : QForm::Fixed);
}

// GL's comparison functions, GL_NEVER to GL_ALWAYS as 0 to 7: `a` against
// the reference or stored `b`.
template <class T>
bool passes(unsigned func, T a, T b) {
  switch (func & 7) {
    case 0:
      return false;
    case 1:
      return a < b;
    case 2:
      return a == b;
    case 3:
      return a <= b;
    case 4:
      return a > b;
    case 5:
      return a != b;
    case 6:
      return a >= b;
    default:
      return true;
  }
}

// GL's stencil operations by their codes: zero, keep, replace, incr, decr,
// invert (6 and 7 keep).
std::uint32_t stencilOp(unsigned op, std::uint32_t s, std::uint32_t ref) {
  switch (op) {
    case 0:
      return 0;
    case 2:
      return std::min(ref, kStencilMax);
    case 3:
      return s < kStencilMax ? s + 1 : s;
    case 4:
      return s > 0 ? s - 1 : 0;
    case 5:
      return ~s & kStencilMax;
    default:
      return s;
  }
}

// The blend factors by their codes in bits 7-4 (source) and 3-0
// (destination) of 0xD21110.
enum class Factor : std::uint8_t {
  Zero,
  One,
  SrcColor,
  OneMinusSrcColor,
  SrcAlpha,
  OneMinusSrcAlpha,
  DstAlpha,
  OneMinusDstAlpha,
  DstColor,
  OneMinusDstColor,
  SrcAlphaSaturate,
};

struct FactorRow {
  Factor factor;
  int source;       // code, -1 where the side has none
  int destination;
};

constexpr FactorRow kFactors[] = {
    {Factor::Zero, 0, 0},
    {Factor::One, 1, 1},
    {Factor::SrcColor, -1, 2},
    {Factor::OneMinusSrcColor, -1, 3},
    {Factor::SrcAlpha, 4, 4},
    {Factor::OneMinusSrcAlpha, 5, 5},
    {Factor::DstAlpha, 6, 6},
    {Factor::OneMinusDstAlpha, 7, 7},
    {Factor::DstColor, 8, -1},
    {Factor::OneMinusDstColor, 9, -1},
    {Factor::SrcAlphaSaturate, 10, -1},
};

// A code no factor has gives zero.
constexpr unsigned factorOf(unsigned code, bool source) {
  for (const FactorRow& row : kFactors) {
    if ((source ? row.source : row.destination) == static_cast<int>(code)) return static_cast<unsigned>(row.factor);
  }
  return static_cast<unsigned>(Factor::Zero);
}

static_assert(factorOf(8, true) == static_cast<unsigned>(Factor::DstColor));
static_assert(factorOf(8, false) == static_cast<unsigned>(Factor::Zero));

// The values of a channel of `bits` bits (1 to 8) over its largest, each
// the quotient the division gives, so that a blend reads them without
// dividing.
const double* channelUnits(unsigned bits) {
  static const auto tables = [] {
    std::array<std::array<double, 256>, 9> t{};
    for (unsigned b = 1; b <= 8; ++b) {
      const double largest = static_cast<double>((1u << b) - 1);
      for (unsigned v = 0; v < (1u << b); ++v) t[b][v] = static_cast<double>(v) / largest;
    }
    return t;
  }();
  return tables[bits].data();
}

// A channel's factor; the destination alpha is 1.0 (no visual keeps alpha).
double factor(unsigned f, double s, double sa, double d) {
  switch (static_cast<Factor>(f)) {
    case Factor::One:
      return 1.0;
    case Factor::SrcColor:
      return s;
    case Factor::OneMinusSrcColor:
      return 1.0 - s;
    case Factor::SrcAlpha:
      return sa;
    case Factor::OneMinusSrcAlpha:
      return 1.0 - sa;
    case Factor::DstAlpha:
      return 1.0;
    case Factor::DstColor:
      return d;
    case Factor::OneMinusDstColor:
      return 1.0 - d;
    default:  // zero, one minus the destination alpha, min(sa, 1 - 1.0)
      return 0.0;
  }
}

// GL's logic ops by the low four bits of their enumerants.
std::uint32_t logic(unsigned code, std::uint32_t s, std::uint32_t d) {
  switch (code & 15) {
    case 0:
      return 0;
    case 1:
      return s & d;
    case 2:
      return s & ~d;
    case 3:
      return s;
    case 4:
      return ~s & d;
    case 5:
      return d;
    case 6:
      return s ^ d;
    case 7:
      return s | d;
    case 8:
      return ~(s | d);
    case 9:
      return ~(s ^ d);
    case 10:
      return ~d;
    case 11:
      return s | ~d;
    case 12:
      return ~s;
    case 13:
      return ~s | d;
    case 14:
      return ~(s & d);
    default:
      return 0xFFFFFFFF;
  }
}

// The channels of the colour layouts: first bit and width of red, green,
// blue in the stored pixel.
struct ChannelRow {
  ColourForm form;
  std::array<unsigned, 3> shift;
  std::array<unsigned, 3> bits;
};

constexpr ChannelRow kChannels[] = {
    {ColourForm::Rgb332, {5, 2, 0}, {3, 3, 2}},
    {ColourForm::Rgb444, {8, 4, 0}, {4, 4, 4}},
    {ColourForm::Rgb888, {16, 8, 0}, {8, 8, 8}},
};

// Clamped to [0, 1]; NaN gives 0.
double unitOf(double value) { return value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0; }


std::uint32_t loadPixel(const std::byte* at, std::size_t bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, at, bytes);
  return value;
}

}  // namespace

void Drawing::decodeStages(std::uint32_t r, std::uint32_t value) {
  StageWords& w = stages_;
  switch (r) {
    case reg::kFragmentMode:
      w.fragmentMode = value;
      break;
    case r3d::kTextureEnvironment:
      w.textureEnvironment = value;
      break;
    case r3d::kGeometryMode:
      w.geometryMode = value;
      break;
    case r3d::kLightingMode:
      w.lightingMode = value;
      break;
    default:
      return;
  }
  lightsValid_ = false;
  litFaces_ = 0;
  w.lighting = (w.geometryMode & kLightingOn) != 0;
  w.separateSpecular = (w.geometryMode & kSeparateSpecular) != 0;
  w.texture = (w.fragmentMode & kTextureApplied) != 0;
  w.addSpecular = (w.fragmentMode & kAddSpecular) != 0;
  w.fog = (w.fragmentMode & kFogOn) != 0;
  w.fogEquation = fogEquationOf(w.lightingMode);
  w.lightAmbient = (w.lightingMode & kLightAmbient) != 0;
  w.twoSided = (w.lightingMode & kTwoSided) != 0;
  w.rescale = (w.lightingMode & kRescale) != 0;
  w.normalize = (w.lightingMode & kNoNormalize) == 0;
  w.localViewer = (w.lightingMode & kLocalViewer) != 0;
  w.eyeSpace = (w.lightingMode & kEyeSpace) != 0;
  w.localLights = w.lightingMode >> 8 & 0xFF;
  w.spotLights = w.lightingMode >> 16 & 0xFF;
  texture_.stages(w.fragmentMode, w.textureEnvironment, w.geometryMode);
}

bool Drawing::decodeFragmentState(std::uint32_t r, std::uint32_t value) {
  switch (r) {
    case reg::kFragmentMode:
      f_.depthTest = (value & kDepthTest) != 0;
      f_.stencilTest = (value & kStencilTest) != 0;
      f_.alphaTest = (value & kAlphaTest) != 0;
      f_.blendOrLogic = (value & kBlendOrLogic) != 0;
      decodeStages(r, value);
      break;
    case r3d::kTextureEnvironment:
    case r3d::kLightingMode:
      decodeStages(r, value);
      break;
    case r3d::kRasterFog:
      f_.rasterFog = static_cast<double>(value & 0xFF) / 255.0;
      break;
    case r3d::kRasterFogFloat:
      f_.rasterFog = unitOf(std::bit_cast<float>(value));
      break;
    case r3d::kRasterTexel:
      f_.rasterTexel = value;
      break;
    case r3d::kFogColour:
      for (unsigned k = 0; k < 3; ++k) f_.fogColour[k] = static_cast<double>(value >> (16 - 8 * k) & 0xFF) / 255.0;
      break;
    case r3d::kDepthStencilMask:
      f_.stencilWriteMask = value & 0xFF;
      f_.depthWrite = (value & 0x100000) != 0;
      f_.depthFunc = value >> 28 & 7;
      break;
    case r3d::kStencil:
      f_.stencilRef = value & 0xFF;
      f_.stencilMask = value >> 8 & 0xFF;
      f_.stencilFunc = value >> 16 & 7;
      f_.stencilPass = value >> 20 & 7;
      f_.stencilDepthFail = value >> 24 & 7;
      f_.stencilFail = value >> 28 & 7;
      break;
    case r3d::kRasterDepth:
      f_.rasterDepth = value;
      break;
    case r3d::kSpanRow:
      f_.spanRow = qlSaturatingInt32(-static_cast<double>(std::bit_cast<float>(value)));
      break;
    case r3d::kSpanDepthStep:
      f_.spanDepthStep = std::bit_cast<float>(value);
      break;
    case r3d::kSpanRunColumn:
      f_.spanColumn = qlSaturatingInt32(std::bit_cast<float>(value));
      break;
    case r3d::kSpanRunDepth:
      f_.spanDepth = std::bit_cast<float>(value);
      break;
    case r3d::kSpanRunFirst:
    case r3d::kSpanRunNext:
      spanPixel(value);
      break;
    case r3d::kPointRow:
      f_.pointRow = value;
      break;
    case r3d::kPointColumn:
      f_.pointColumn = value;
      break;
    case r3d::kPointDepth:
      f_.pointDepth = value;
      break;
    case r3d::kPointDraw:
      depthPoint(value);
      break;
    case r3d::kAlphaTest:
      f_.alphaFunc = value >> 16 & 7;
      f_.alphaRef = value & 0xFFFF;
      break;
    case r3d::kBlend:
      f_.blend = (value >> 8 & 7) == kOperationBlend;
      f_.logicOp = (value >> 8 & 7) == kOperationLogic;
      f_.sourceFactor = factorOf(value >> 4 & 15, true);
      f_.destinationFactor = factorOf(value & 15, false);
      f_.logicCode = value & 15;
      break;
    case reg::kDrawConfig:
    case reg::kOrigin:
    case reg::kWriteControl:
    case reg::kWriteMask:
    case reg::kBufferOrder:
    case reg::kPixelSizeLog2:
    case reg::kClipWindowLow:
    case reg::kClipWindowHigh:
    case reg::kClipRectEnable:
    case reg::kMaskPlane:
      targetValid_ = false;
      planesValid_ = false;
      break;
    default:
      if (r >= reg::kClipRects && r < reg::kClipRects + 8 * kClipRects) {
        targetValid_ = false;
        planesValid_ = false;
        return true;
      }
      return false;
  }
  return true;
}

const Drawing::Target& Drawing::target() {
  if (targetValid_) return *target_;
  if (!target_) target_ = std::make_unique<Target>();
  Target& t = *target_;
  t = Target{};
  const PixelConfig config = decodeConfig(frameBuffer_.at(reg::kDrawConfig));
  const FrameBuffer::PlaneView plane = frameBuffer_.view(config, true);
  t.bytes = plane.bytes;
  t.drawable = config.plane == Plane::Colour;
  t.buffers = {plane.buffers[0], plane.buffers[1]};
  t.depth = frameBuffer_.depthPlane(true);
  if ((frameBuffer_.at(reg::kMaskPlane) & kMaskPlaneOn) != 0) t.clipMask = frameBuffer_.boardPlane(frameBuffer_.clipMask_, true);
  const std::uint32_t mask = frameBuffer_.at(reg::kWriteMask);
  t.form = config.form;
  t.index = config.form == ColourForm::Raw;
  if (t.index) {
    t.indexMask = config.layout == 1 ? 0xFFF : 0xFF;
    t.writeMask = mask & pixelBits(t.bytes);
  } else {
    for (const ChannelRow& row : kChannels) {
      if (row.form != config.form) continue;
      t.shift = row.shift;
      t.bits = row.bits;
    }
    // The mask's bits are in 8-8-8 positions: each channel keeps the top
    // bits of its byte.
    for (unsigned c = 0; c < 3; ++c) {
      t.scale[c] = static_cast<double>((1u << t.bits[c]) - 1);
      t.unitOf[c] = channelUnits(t.bits[c]);
      const std::uint32_t byte = mask >> (16 - 8 * c) & 0xFF;
      t.writeMask |= (byte >> (8 - t.bits[c])) << t.shift[c];
    }
    t.writeMask &= pixelBits(t.bytes);
  }
  const std::uint32_t origin = frameBuffer_.at(reg::kOrigin);
  t.originX = low(origin);
  t.originY = high(origin);
  t.up = (frameBuffer_.at(reg::kWriteControl) & 1) != 0;
  // The depth-and-stencil plane holds fewer rows than the narrow modes'
  // colour buffers: the engine draws within both.
  t.clip.emplace(frameBuffer_, std::min<std::int64_t>(plane.rows, kDepthRows));
  const FrameBuffer::Clip& clip = *t.clip;
  if (!t.drawable || clip.none() || clip.left() >= clip.right() || clip.top() >= clip.bottom()) {
    t.drawable = false;
  } else {
    t.iMin = clip.left() - t.originX;
    t.iMax = clip.right() - 1 - t.originX;
    t.jMin = t.up ? t.originY - (clip.bottom() - 1) : clip.top() - t.originY;
    t.jMax = t.up ? t.originY - clip.top() : clip.bottom() - 1 - t.originY;
  }
  targetValid_ = true;
  return t;
}

void Drawing::fragments(std::int64_t j, std::int64_t i0, std::int64_t i1, const Shading& shading,
                        bool polygonStipple) {
  const Target& t = *target_;
  const std::int64_t y = t.up ? t.originY - j : t.originY + j;
  const bool stipple = polygonStipple && (s_.rasterControl & 0x20) != 0;
  const std::uint32_t row = s_.polygonStipple[static_cast<std::size_t>(j & 31)];
  const bool plain = plainFragments();
  const bool blended = !plain && blendedFragments(shading);
  t.clip->spans(y, t.originX + i0, t.originX + i1, [&](std::int64_t x0, std::int64_t x1) {
    const std::size_t base = static_cast<std::size_t>(y) * kRowPixels;
    if (plain && !stipple && t.clipMask == nullptr) {
      plainSpan(base, j, x0, x1, shading);
      return;
    }
    if (blended && !stipple && t.clipMask == nullptr) {
      blendedSpan(base, j, x0, x1, shading);
      return;
    }
    // The values at the span's first pixel, then a step along the row.
    Shading::Values values;
    const auto u0 = static_cast<double>(x0 - t.originX);
    const auto v = static_cast<double>(j);
    const unsigned count = shading.textured ? unsigned{Shading::kValues} : Shading::kUntexturedValues;
    for (unsigned k = 0; k < count; ++k) values[k] = shading.planes[k].at(u0, v);
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::int64_t i = x - t.originX;
      const std::size_t at = base + static_cast<std::size_t>(x);
      if ((!stipple || (row >> (31 - (i & 31)) & 1) != 0) && (t.clipMask == nullptr || (t.clipMask[at] & 1) != 0)) {
        fragment(at, values, shading);
      }
      for (unsigned k = 0; k < count; ++k) values[k] += shading.planes[k].du;
    }
  });
  // A fragment that passed every test sets the occlusion result.
  if (passed_) {
    board_.results_[0] |= 1;
    passed_ = false;
  }
}

bool Drawing::plainFragments() const {
  const Target& t = *target_;
  return !stages_.addSpecular && !f_.alphaTest && !f_.stencilTest && !f_.blendOrLogic && !t.index && t.bytes == 4;
}

namespace {

// A pixel's three channels blended with the stored pixel `old` of target
// `t`: the source colour `c` and each stored channel over its largest,
// weighed by the factors (functions of the source channel, the source alpha
// and the stored channel), clamped and put in the stored pixel's bits.
template <typename Target, typename SourceOf, typename DestinationOf>
std::uint32_t blendedChannels(const Target& t, std::uint32_t old, const std::array<double, 4>& c, SourceOf sourceOf,
                              DestinationOf destinationOf) {
  std::uint32_t value = 0;
  for (unsigned k = 0; k < 3; ++k) {
    const double d = t.unitOf[k][old >> t.shift[k] & ((1u << t.bits[k]) - 1)];
    const double out = c[k] * sourceOf(c[k], c[3], d) + d * destinationOf(c[k], c[3], d);
    value |= static_cast<std::uint32_t>(std::clamp(out, 0.0, 1.0) * t.scale[k] + 0.5) << t.shift[k];
  }
  return value;
}

}  // namespace

bool Drawing::blendedFragments(const Shading& shading) const {
  const Target& t = *target_;
  return f_.blendOrLogic && f_.blend && !shading.flat && !(stages_.texture && shading.textured) &&
         !stages_.addSpecular && !stages_.fog && !f_.alphaTest && !f_.stencilTest && !t.index && t.bytes == 4 &&
         t.drawable;
}

// fragment, finish and store for each pixel of the span, in their order and
// with their operations; only the values these take are stepped.
void Drawing::blendedSpan(std::size_t base, std::int64_t j, std::int64_t x0, std::int64_t x1,
                          const Shading& shading) {
  const Target& t = *target_;
  constexpr unsigned kRedValue = Shading::of(kRed);
  const auto u0 = static_cast<double>(x0 - t.originX);
  const auto v = static_cast<double>(j);
  const Shading::Plane& zPlane = shading.planes[Shading::Z];
  const Shading::Plane& qPlane = shading.planes[Shading::Q];
  double z = zPlane.at(u0, v);
  double q = qPlane.at(u0, v);
  std::array<double, 4> colour{};
  std::array<double, 4> step{};
  for (unsigned k = 0; k < 4; ++k) {
    colour[k] = shading.planes[kRedValue + k].at(u0, v);
    step[k] = shading.planes[kRedValue + k].du;
  }
  const unsigned sourceFactor = f_.sourceFactor;
  const unsigned destinationFactor = f_.destinationFactor;
  const std::uint32_t writeMask = t.writeMask;
  // The span's pixels with the factors as functions of the source channel,
  // the source alpha and the destination channel.
  const auto run = [&](auto sourceOf, auto destinationOf) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::size_t at = base + static_cast<std::size_t>(x);
      const double w = shading.inverseQ != 0 ? shading.inverseQ : 1.0 / q;
      std::array<double, 4> c;
      for (unsigned k = 0; k < 4; ++k) c[k] = unitOf(colour[k] * w);
      c[3] *= coverage_;
      if (tested(c[3], t.depth != nullptr ? &t.depth[at] : nullptr, z)) {
        passed_ = true;
        ++counters.pixelsWritten;
        for (std::byte* buffer : t.buffers) {
          if (buffer == nullptr) continue;
          std::byte* pixel = buffer + at * 4;
          const std::uint32_t old = loadPixel(pixel, 4);
          const std::uint32_t value = blendedChannels(t, old, c, sourceOf, destinationOf);
          const std::uint32_t stored = (old & ~writeMask) | (value & writeMask);
          std::memcpy(pixel, &stored, 4);
        }
      }
      z += zPlane.du;
      q += qPlane.du;
      for (unsigned k = 0; k < 4; ++k) colour[k] += step[k];
    }
  };
  // GL_SRC_ALPHA with GL_ONE_MINUS_SRC_ALPHA, the usual pair, written out.
  if (sourceFactor == static_cast<unsigned>(Factor::SrcAlpha) &&
      destinationFactor == static_cast<unsigned>(Factor::OneMinusSrcAlpha)) {
    run([](double, double sa, double) { return sa; }, [](double, double sa, double) { return 1.0 - sa; });
  } else {
    run([sourceFactor](double s, double sa, double d) { return factor(sourceFactor, s, sa, d); },
        [destinationFactor](double s, double sa, double d) { return factor(destinationFactor, s, sa, d); });
  }
}

bool Drawing::plainRows(TriangleScan& scan, const Shading& shading) {
  const Target& t = *target_;
  // What fragments and plainSpan ask of a span for plainRun888Avx2, the
  // same for every row of the triangle.
  const bool stipple = (s_.rasterControl & 0x20) != 0;
  if (stipple || t.clipMask != nullptr || !plainFragments() || !t.drawable || shading.flat || stages_.fog ||
      (stages_.texture && shading.textured) || (t.buffers[0] == nullptr) == (t.buffers[1] == nullptr) ||
      t.shift != std::array<unsigned, 3>{16, 8, 0} || !hasAvx2()) {
    return false;
  }
  constexpr unsigned kRed = Shading::of(qlp::board::kRed);
  const Shading::Plane& zPlane = shading.planes[Shading::Z];
  const Shading::Plane& red = shading.planes[kRed];
  const Shading::Plane& green = shading.planes[kRed + 1];
  const Shading::Plane& blue = shading.planes[kRed + 2];
  const Shading::Plane& q = shading.planes[Shading::Q];
  std::uint32_t* const depthPlane = f_.depthTest ? t.depth : nullptr;
  const unsigned depthFunc = f_.depthFunc & 7;
  PlainRun run{_mm_set_pd(red.du, zPlane.du),
               _mm_set_pd(blue.du, green.du),
               q.du,
               shading.inverseQ,
               depthPlane,
               depthFunc,
               f_.depthWrite,
               t.buffers[0] != nullptr ? t.buffers[0] : t.buffers[1],
               t.writeMask,
               t.scale};
  using Clip = FrameBuffer::Clip;
  const PlainRowsFunction<Clip> rows = kPlainRows<Clip>[qFormOf(shading.inverseQ)][depthPlane != nullptr ? depthFunc : 8];
  const PlainTriangle<Clip> triangle{*t.clip, zPlane, red, green, blue, q, t.originX, t.originY, t.up};
  const unsigned lanes = board_.drawingLanes();
  if (lanes > 1 && scan.lastRow() - scan.row() >= kLaneRows && scan.doubleArea() >= kLaneDoubleArea) {
    // The lanes draw bands of rows, each with tallies of its own: no pixel
    // is drawn by two lanes, so each takes the values and the order of
    // operations it takes on one lane.
    struct Tally {
      alignas(64) std::uint64_t written = 0;
      bool passed = false;
    };
    std::array<Tally, DrawingLanes::kMostLanes> tallies{};
    const std::int64_t first = scan.row();
    DrawingLanes& drawing = *board_.lanes_;
    const DrawingLanes::Rows rowsOf{t.up ? t.originY - first : t.originY + first, t.up ? -1 : 1,
                                    scan.lastRow() - first + 1};
    drawing.run(lanes, rowsOf, [&](unsigned lane) {
      PlainRun mine = run;
      mine.written = 0;
      mine.passed = false;
      TriangleScan mineScan = scan;
      const LaneRows laneRows{drawing, lane, first};
      rows(mine, triangle, mineScan, &laneRows);
      tallies[lane].written = mine.written;
      tallies[lane].passed = mine.passed;
    });
    for (unsigned lane = 0; lane < lanes; ++lane) {
      run.written += tallies[lane].written;
      run.passed = run.passed || tallies[lane].passed;
    }
    drawing.drew(scan.doubleArea(), true);
  } else {
    rows(run, triangle, scan, nullptr);
    board_.lanes_->drew(scan.doubleArea(), false);
  }
  counters.pixelsWritten += run.written;
  // A fragment that passed every test sets the occlusion result.
  if (run.passed) board_.results_[0] |= 1;
  return true;
}

// What fragment does for each pixel when plainFragments holds: the colour
// (its index is not needed, its alpha only by the texture environment),
// the texture environment, fog, the depth test, the store; only the values
// these take are stepped, by the same additions. The stages run only for
// the pixels that pass the depth test: they change nothing but the
// fragment's colour. What is the
// same for the whole span (the buffers, the channels, the depth function,
// a flat colour's stored form) is settled before its first pixel. Red and
// green, blue and q go in the two lanes of a vector register each: every
// lane takes the additions, products and clamps of its own value that the
// fragment's one-value-at-a-time arithmetic takes.
void Drawing::plainSpan(std::size_t base, std::int64_t j, std::int64_t x0, std::int64_t x1, const Shading& shading) {
  const Target& t = *target_;
  const auto u0 = static_cast<double>(x0 - t.originX);
  const auto v = static_cast<double>(j);
  constexpr unsigned kRed = Shading::of(qlp::board::kRed);
  double z = shading.planes[Shading::Z].at(u0, v);
  const double zStep = shading.planes[Shading::Z].du;
  std::uint32_t* const depthPlane = f_.depthTest ? t.depth : nullptr;
  // GL's depth functions in their codes' bits: 1 passes a smaller depth,
  // 2 an equal one, 4 a greater one.
  const unsigned depthFunc = f_.depthFunc & 7;
  const bool depthWrite = f_.depthWrite;
  std::array<std::byte*, 2> buffers{};
  std::size_t bufferCount = 0;
  for (std::byte* buffer : t.buffers) {
    if (buffer != nullptr) buffers[bufferCount++] = buffer;
  }
  if (!t.drawable) bufferCount = 0;
  const std::uint32_t mask = t.writeMask;
  const std::array<unsigned, 3> shift = t.shift;
  // The common target, one buffer of 8-8-8 pixels, is drawn with its
  // channels' places and its buffer fixed (`fixed` true).
  const bool common = bufferCount == 1 && shift == std::array<unsigned, 3>{16, 8, 0};
  const bool fogged = stages_.fog;
  const bool textured = stages_.texture && shading.textured;
  const bool staged = fogged || textured;
  const auto plane = [&](unsigned k) { return shading.planes[k].at(u0, v); };
  const auto step = [&](unsigned k) { return shading.planes[k].du; };
  const double inverseQ = shading.inverseQ;
  if (!shading.flat && !staged && common && hasAvx2()) {
    PlainRun lanes{_mm_set_pd(step(kRed), zStep),
                   _mm_set_pd(step(kRed + 2), step(kRed + 1)),
                   step(Shading::Q),
                   inverseQ,
                   depthPlane,
                   depthFunc,
                   depthWrite,
                   buffers[0],
                   mask,
                   t.scale};
    kPlainRuns[qFormOf(inverseQ)][depthPlane != nullptr ? depthFunc : 8](
        lanes, _mm_set_pd(plane(kRed), z), _mm_set_pd(plane(kRed + 2), plane(kRed + 1)), plane(Shading::Q), base, x0, x1);
    counters.pixelsWritten += lanes.written;
    if (lanes.passed) passed_ = true;
    return;
  }
  const auto put = [&](auto fixed, std::size_t at, std::uint32_t source) {
    const std::size_t count = decltype(fixed)::value ? 1 : bufferCount;
    for (std::size_t k = 0; k < count; ++k) {
      std::byte* pixel = buffers[k] + at * 4;
      std::uint32_t old;
      std::memcpy(&old, pixel, 4);
      const std::uint32_t value = (old & ~mask) | (source & mask);
      std::memcpy(pixel, &value, 4);
    }
  };
  // The depth test of the pixel at `at` at depth z, and its write. The
  // depth rounds to the nearest as the fragment's does: z + 0.5 clamped to
  // the depth range (NaN to 0), then truncated.
  const auto depthPasses = [&](std::size_t at) {
    if (depthPlane == nullptr) return true;
    std::uint32_t* ds = &depthPlane[at];
    const __m128d clamped = _mm_min_sd(_mm_max_sd(_mm_set_sd(z + 0.5), _mm_setzero_pd()),
                                       _mm_set_sd(static_cast<double>(kDepthMax)));
    const auto depth = static_cast<std::uint32_t>(_mm_cvttsd_si32(clamped));
    const std::uint32_t stored = *ds >> 8;
    const unsigned order = static_cast<unsigned>(depth >= stored) + static_cast<unsigned>(depth > stored);
    if ((depthFunc >> order & 1) == 0) return false;
    if (depthWrite) *ds = depth << 8 | (*ds & 0xFF);
    return true;
  };
  // Each channel's c * (2^k - 1) + 0.5, truncated, in its place.
  const __m128d scaleRg = _mm_set_pd(t.scale[1], t.scale[0]);
  const __m128d scaleB = _mm_set_sd(t.scale[2]);
  const __m128d half = _mm_set1_pd(0.5);
  const auto pack = [&](auto fixed, __m128d rg, __m128d b) {
    constexpr bool kFixed = decltype(fixed)::value;
    const __m128i channels = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(rg, scaleRg), half));
    const __m128i blue = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(b, scaleB), half));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(channels)) << (kFixed ? 16 : shift[0]) |
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(channels, 4))) << (kFixed ? 8 : shift[1]) |
           static_cast<std::uint32_t>(_mm_cvtsi128_si32(blue)) << (kFixed ? 0 : shift[2]);
  };
  std::uint64_t written = 0;
  bool passed = false;
  // Clamped to [0, 1], NaN to 0, as unitOf: maxpd and minpd give their
  // second operand where a lane is NaN.
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const auto unit = [&](__m128d c) { return _mm_min_pd(_mm_max_pd(c, zero), one); };
  // Fog: the factor f (times q) is stepped as the fragment's values are;
  // each channel becomes f * c + (1 - f) * the fog colour.
  double fog = fogged ? plane(Shading::of(kFog)) : 0.0;
  const double fogStep = step(Shading::of(kFog));
  const __m128d fogRg = _mm_set_pd(f_.fogColour[1], f_.fogColour[0]);
  const __m128d fogB = _mm_set_sd(f_.fogColour[2]);
  // The texture environment: the coordinates (times q) are stepped as the
  // fragment's values are, and so is the alpha it may take.
  TexturePlaneValues coordinates;
  double alpha = plane(Shading::of(kAlpha));
  const double alphaStep = step(Shading::of(kAlpha));
  if (textured) {
    for (unsigned k = 0; k < 4; ++k) {
      const Shading::Plane& p = shading.planes[Shading::of(kTextureS) + k];
      coordinates.at[k] = p.at(u0, v);
      coordinates.du[k] = p.du;
      coordinates.dv[k] = p.dv;
    }
  }
  // The stages of a colour (red and green in rg, blue in b's low lane) of
  // alpha `a` at 1 / q = w.
  const auto stagesOf = [&](double w, __m128d& rg, __m128d& b, double a) {
    if (textured) {
      std::array<double, 4> c{_mm_cvtsd_f64(rg), _mm_cvtsd_f64(_mm_unpackhi_pd(rg, rg)), _mm_cvtsd_f64(b), a};
      texture_.apply(c, coordinates);
      rg = _mm_set_pd(c[1], c[0]);
      b = _mm_set_sd(c[2]);
    }
    if (fogged) {
      const double f = _mm_cvtsd_f64(unit(_mm_set_sd(fog * w)));
      const __m128d kept = _mm_set1_pd(f);
      const __m128d towards = _mm_set1_pd(1.0 - f);
      rg = _mm_add_pd(_mm_mul_pd(kept, rg), _mm_mul_pd(towards, fogRg));
      b = _mm_add_pd(_mm_mul_pd(kept, b), _mm_mul_pd(towards, fogB));
    }
  };
  const auto stepStages = [&] {
    fog += fogStep;
    alpha += alphaStep;
    if (textured) {
      for (unsigned k = 0; k < 4; ++k) coordinates.at[k] += coordinates.du[k];
    }
  };
  if (shading.flat) {
    const auto& c = shading.flatValues;
    const __m128d flatRg = _mm_set_pd(c[qlp::board::kGreen], c[qlp::board::kRed]);
    const __m128d flatB = _mm_set_sd(c[qlp::board::kBlue]);
    const std::uint32_t source = pack(std::false_type{}, flatRg, flatB);
    double q = plane(Shading::Q);
    const double qStep = step(Shading::Q);
    for (std::int64_t x = x0; x < x1; ++x) {
      const std::size_t at = base + static_cast<std::size_t>(x);
      if (depthPasses(at)) {
        passed = true;
        if (bufferCount != 0) {
          ++written;
          if (staged) {
            __m128d rg = flatRg;
            __m128d b = flatB;
            stagesOf(inverseQ != 0 ? inverseQ : 1.0 / q, rg, b, c[qlp::board::kAlpha]);
            put(std::false_type{}, at, pack(std::false_type{}, rg, b));
          } else {
            put(std::false_type{}, at, source);
          }
        }
      }
      z += zStep;
      q += qStep;
      if (staged) stepStages();
    }
  } else {
    __m128d rg = _mm_set_pd(plane(kRed + 1), plane(kRed));
    __m128d bq = _mm_set_pd(plane(Shading::Q), plane(kRed + 2));
    const __m128d rgStep = _mm_set_pd(step(kRed + 1), step(kRed));
    const __m128d bqStep = _mm_set_pd(step(Shading::Q), step(kRed + 2));
    const auto run = [&](auto fixed, auto stagedSpan, std::int64_t from) {
      for (std::int64_t x = from; x < x1; ++x) {
        const std::size_t at = base + static_cast<std::size_t>(x);
        if (depthPasses(at)) {
          passed = true;
          if (bufferCount != 0) {
            ++written;
            const double w = inverseQ != 0 ? inverseQ : 1.0 / _mm_cvtsd_f64(_mm_unpackhi_pd(bq, bq));
            const __m128d ww = _mm_set1_pd(w);
            __m128d colourRg = unit(_mm_mul_pd(rg, ww));
            __m128d colourB = unit(_mm_mul_pd(bq, ww));
            if constexpr (decltype(stagedSpan)::value) {
              stagesOf(w, colourRg, colourB, _mm_cvtsd_f64(unit(_mm_set_sd(alpha * w))));
            }
            put(fixed, at, pack(fixed, colourRg, colourB));
          }
        }
        z += zStep;
        rg = _mm_add_pd(rg, rgStep);
        bq = _mm_add_pd(bq, bqStep);
        if constexpr (decltype(stagedSpan)::value) stepStages();
      }
    };
    if (staged) {
      run(std::false_type{}, std::true_type{}, x0);
    } else if (common) {
      // Here only where the processor has no AVX2.
      run(std::true_type{}, std::false_type{}, x0);
    } else {
      run(std::false_type{}, std::false_type{}, x0);
    }
  }
  counters.pixelsWritten += written;
  if (passed) passed_ = true;
}

void Drawing::fragment(std::size_t at, const Shading::Values& values, const Shading& shading) {
  FragmentColour colour;
  double w = 1.0;
  if (shading.flat) {
    for (unsigned k = 0; k < 4; ++k) colour.c[k] = shading.flatValues[kRed + k];
    colour.index = shading.flatValues[kIndex];
    if (stages_.texture || stages_.fog) w = shading.inverseQ != 0 ? shading.inverseQ : 1.0 / values[Shading::Q];
  } else {
    w = shading.inverseQ != 0 ? shading.inverseQ : 1.0 / values[Shading::Q];
    for (unsigned k = 0; k < 4; ++k) colour.c[k] = unitOf(values[Shading::of(kRed) + k] * w);
    colour.index = values[Shading::of(kIndex)] * w;
  }
  // GL's order: texture environment, specular colour, fog, then the tests.
  if (stages_.texture) textureStage(colour, values, shading, w);
  if (stages_.addSpecular) specularStage(colour, values, shading, w);
  if (stages_.fog) fogStage(colour, values[Shading::of(kFog)] * w);
  colour.c[3] *= coverage_;
  finish(at, colour, values[Shading::Z]);
}

void Drawing::textureStage(FragmentColour& colour, const Shading::Values& values, const Shading& shading, double) {
  if (!shading.textured) return;
  TexturePlaneValues coordinates;
  for (unsigned k = 0; k < 4; ++k) {
    const Shading::Plane& p = shading.planes[Shading::of(kTextureS) + k];
    coordinates.at[k] = values[Shading::of(kTextureS) + k];
    coordinates.du[k] = p.du;
    coordinates.dv[k] = p.dv;
  }
  texture_.apply(colour.c, coordinates);
}

void Drawing::specularStage(FragmentColour& colour, const Shading::Values& values, const Shading& shading,
                            double w) const {
  for (unsigned k = 0; k < 3; ++k) {
    const double specular =
        shading.flat ? shading.flatValues[kSpecularRed + k] : values[Shading::of(kSpecularRed) + k] * w;
    colour.c[k] = unitOf(colour.c[k] + specular);
  }
}

void Drawing::fogStage(FragmentColour& colour, double factor) const {
  if (!target_->index) fogBlend(colour, factor);
}

void Drawing::fogBlend(FragmentColour& colour, double factor) const {
  const double f = unitOf(factor);
  for (unsigned k = 0; k < 3; ++k) colour.c[k] = f * colour.c[k] + (1.0 - f) * f_.fogColour[k];
}

void Drawing::finish(std::size_t at, const FragmentColour& colour, double z) {
  const Target& t = *target_;
  const std::array<double, 4>& c = colour.c;
  if (!tested(c[3], t.depth != nullptr ? &t.depth[at] : nullptr, z)) return;
  passed_ = true;
  if (!t.drawable) return;
  ++counters.pixelsWritten;
  std::uint32_t source = 0;
  if (t.index) {
    source = static_cast<std::uint32_t>(qlSaturatingInt64(colour.index)) & t.indexMask;
  } else {
    for (unsigned k = 0; k < 3; ++k) {
      source |= static_cast<std::uint32_t>(c[k] * t.scale[k] + 0.5) << t.shift[k];
    }
  }
  store(at, c, source);
}

bool Drawing::tested(double alpha, std::uint32_t* ds, double z) {
  const Target& t = *target_;
  if (f_.alphaTest && !t.index) {
    const auto a = static_cast<std::uint32_t>(alpha * kAlphaScale);
    if (!passes(f_.alphaFunc, a, f_.alphaRef)) return false;
  }
  const bool stencilOn = f_.stencilTest && ds != nullptr;
  const std::uint32_t stencil = stencilOn ? (*ds & kStencilMax) : 0;
  const std::uint32_t ref = std::min(f_.stencilRef, kStencilMax);
  const auto updateStencil = [&](unsigned op) {
    const std::uint32_t mask = f_.stencilWriteMask & kStencilMax;
    *ds = (*ds & ~mask) | (stencilOp(op, stencil, ref) & mask);
  };
  if (stencilOn && !passes(f_.stencilFunc, ref & f_.stencilMask, stencil & f_.stencilMask)) {
    updateStencil(f_.stencilFail);
    return false;
  }
  if (f_.depthTest && ds != nullptr) {
    const std::int64_t depth = std::clamp<std::int64_t>(qlSaturatingInt64(z + 0.5), 0, kDepthMax);
    if (!passes(f_.depthFunc, depth, static_cast<std::int64_t>(*ds >> 8))) {
      if (stencilOn) updateStencil(f_.stencilDepthFail);
      return false;
    }
    if (f_.depthWrite) *ds = static_cast<std::uint32_t>(depth) << 8 | (*ds & 0xFF);
  }
  if (stencilOn) updateStencil(f_.stencilPass);
  return true;
}

void Drawing::store(std::size_t at, const std::array<double, 4>& c, std::uint32_t source) {
  const Target& t = *target_;
  for (std::byte* base : t.buffers) {
    if (base == nullptr) continue;
    std::byte* pixel = base + at * t.bytes;
    const std::uint32_t old = t.bytes == 4 ? loadPixel(pixel, 4) : loadPixel(pixel, t.bytes);
    std::uint32_t value = source;
    if (f_.blendOrLogic && f_.blend && !t.index) {
      value = blendedChannels(
          t, old, c, [this](double s, double sa, double d) { return factor(f_.sourceFactor, s, sa, d); },
          [this](double s, double sa, double d) { return factor(f_.destinationFactor, s, sa, d); });
    } else if (f_.blendOrLogic && f_.logicOp) {
      value = logic(f_.logicCode, source, old);
    }
    value = (old & ~t.writeMask) | (value & t.writeMask);
    if (t.bytes == 4) {
      std::memcpy(pixel, &value, 4);
    } else {
      std::memcpy(pixel, &value, t.bytes);
    }
  }
}

void Drawing::spanPixel(std::uint32_t word) {
  const Target& t = target();
  const std::int64_t i = f_.spanColumn;
  const double z = f_.spanDepth;
  // Saturated at the int32 bounds, so the step never overflows.
  if (f_.spanColumn < std::numeric_limits<std::int32_t>::max()) ++f_.spanColumn;
  f_.spanDepth += f_.spanDepthStep;
  if (!t.drawable) return;
  // The device module has coloured the pixel completely: no fog or
  // specular colour is left to add.
  Shading shading;
  shading.flat = true;
  for (unsigned k = 0; k < 3; ++k) shading.flatValues[kRed + k] = static_cast<float>(word >> (16 - 8 * k) & 0xFF) / 255.0f;
  shading.flatValues[kAlpha] = static_cast<float>(word >> 24) / 255.0f;
  shading.flatValues[kIndex] = static_cast<float>(word >> 16 & 0xFF);
  shading.planes[Shading::Z].a = z;
  shading.planes[Shading::Q].a = 1;
  shading.planes[Shading::of(kFog)].a = 1;
  fragments(f_.spanRow, i, i + 1, shading, false);
}

void Drawing::depthPoint(std::uint32_t word) {
  if (word != kDepthPointWord) {
    board_.fault("a depth point's fourth word is not 6; not drawn");
    return;
  }
  const Target& t = target();
  if (!t.drawable) return;
  Shading shading;
  shading.flat = true;
  if (t.index) {
    static constexpr unsigned kIndexShift[3] = {22, 18, 14};
    const std::uint8_t layout = decodeConfig(frameBuffer_.at(reg::kDrawConfig)).layout;
    const std::uint32_t index = board_.stored(r3d::kRasterIndex);
    shading.flatValues[kIndex] = static_cast<float>(layout < 3 ? index >> kIndexShift[layout] : index);
  } else {
    std::array<double, 4> c{};
    for (unsigned k = 0; k < 4; ++k) c[k] = unitOf(std::bit_cast<float>(board_.stored(r3d::kRasterColour + 4 * k)));
    if (stages_.texture) texture_.environment(c, rasterTexel(t.form));
    for (unsigned k = 0; k < 4; ++k) shading.flatValues[kRed + k] = static_cast<float>(c[k]);
  }
  // The point brings the 32-bit depth word over 4; the buffer keeps its top
  // 24 bits.
  shading.planes[Shading::Z].a = static_cast<double>(f_.pointDepth) / 64.0;
  shading.planes[Shading::Q].a = 1;
  shading.planes[Shading::of(kFog)].a = stages_.fog ? f_.rasterFog : 1.0;
  const std::int64_t x = static_cast<std::int32_t>(f_.pointColumn) >> 16;
  const std::int64_t y = static_cast<std::int32_t>(f_.pointRow) >> 16;
  fragments(t.up ? t.originY - y : y - t.originY, x - t.originX, x - t.originX + 1, shading, false);
}

void Drawing::portFragment(std::int64_t x, std::int64_t y, std::uint32_t word, std::uint32_t source) {
  const Target& t = target();
  std::array<double, 4> c{};
  for (unsigned k = 0; k < 4; ++k) c[k] = static_cast<double>(word >> (8 * k) & 0xFF) / 255.0;
  if ((stages_.fog || stages_.texture) && !t.index) {
    // Pixel rectangles take the raster position's texel and fog factor.
    FragmentColour staged{c, 0};
    if (stages_.texture) texture_.environment(staged.c, rasterTexel(t.form));
    if (stages_.fog) fogBlend(staged, f_.rasterFog);
    c = staged.c;
    source = 0;
    for (unsigned k = 0; k < 3; ++k) source |= static_cast<std::uint32_t>(c[k] * t.scale[k] + 0.5) << t.shift[k];
  }
  rasterFragment(x, y, c, source);
}

void Drawing::rasterFragment(std::int64_t x, std::int64_t y, const std::array<double, 4>& c, std::uint32_t source) {
  const Target& t = target();
  const std::size_t at = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x);
  // The narrow modes' colour rows reach below the depth-and-stencil and
  // mask planes: there a pixel has neither.
  const bool planes = y < static_cast<std::int64_t>(kDepthRows);
  if (planes && t.clipMask != nullptr && (t.clipMask[at] & 1) == 0) return;
  const double z = static_cast<double>(f_.rasterDepth >> 8);
  if (!tested(c[3], planes && t.depth != nullptr ? &t.depth[at] : nullptr, z)) return;
  board_.results_[0] |= 1;
  store(at, c, source);
}

namespace {

// The largest value of each channel of a raster word (the bitmap colour,
// the raster texel) in colour layout `form`: the top bits of the byte that
// the layout keeps.
std::array<double, 3> rasterWordScale(ColourForm form) {
  if (form == ColourForm::Rgb444) return {0xF0, 0xF0, 0xF0};
  if (form == ColourForm::Rgb332) return {0xE0, 0xE0, 0xC0};
  return {0xFF, 0xFF, 0xFF};
}

std::array<double, 4> rasterWordChannels(std::uint32_t word, ColourForm form) {
  const std::array<double, 3> scale = rasterWordScale(form);
  std::array<double, 4> c{};
  for (unsigned k = 0; k < 3; ++k) c[k] = unitOf(static_cast<double>(word >> (16 - 8 * k) & 0xFF) / scale[k]);
  c[3] = static_cast<double>(word >> 24) / 255.0;
  return c;
}

}  // namespace

std::array<double, 4> Drawing::rasterTexel(ColourForm form) const { return rasterWordChannels(f_.rasterTexel, form); }

std::uint32_t Drawing::bitmapColour(std::uint32_t word, ColourForm form) const {
  if (form == ColourForm::Raw || (!stages_.fog && !stages_.texture)) return word;
  FragmentColour colour{rasterWordChannels(word, form), 0};
  if (stages_.texture) texture_.environment(colour.c, rasterTexel(form));
  if (stages_.fog) fogBlend(colour, f_.rasterFog);
  const std::array<double, 3> scale = rasterWordScale(form);
  std::uint32_t out = static_cast<std::uint32_t>(unitOf(colour.c[3]) * 255.0 + 0.5) << 24;
  for (unsigned k = 0; k < 3; ++k) {
    out |= static_cast<std::uint32_t>(unitOf(colour.c[k]) * scale[k] + 0.5) << (16 - 8 * k);
  }
  return out;
}

std::array<double, 4> Drawing::bitmapChannels(std::uint32_t word, ColourForm form) {
  return rasterWordChannels(word, form);
}

bool Drawing::bitmapTakesWords() {
  const Target& t = target();
  if (t.clipMask != nullptr || f_.stencilTest || f_.depthTest) return false;
  if (!t.index && f_.alphaTest) return false;
  return !f_.blendOrLogic || (!(f_.blend && !t.index) && !f_.logicOp);
}

bool Drawing::portTakesRows() {
  const Target& t = target();
  if (t.clipMask != nullptr || f_.stencilTest || f_.depthTest) return false;
  if (!t.index && (stages_.fog || stages_.texture || f_.alphaTest)) return false;
  return !f_.blendOrLogic || (!(f_.blend && !t.index) && !f_.logicOp);
}

void Drawing::portRow(std::int64_t x, std::int64_t y, const std::uint32_t* words, std::ptrdiff_t step,
                      std::size_t count, ColourForm form) {
  const Target& t = target();
  if (count == 0) return;
  board_.results_[0] |= 1;
  const std::size_t at = static_cast<std::size_t>(y) * kRowPixels + static_cast<std::size_t>(x);
  FrameBuffer::storePortRow(t.buffers.data(), t.bytes, at, words, step, count, form, t.writeMask);
}

}  // namespace qlp::board
