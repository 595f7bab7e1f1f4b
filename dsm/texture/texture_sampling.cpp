// The software texture samplers (see texture_sampling.h).
#include "texture/texture_sampling.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>

#include "core/dsm_current.h"
#include "core/selection_words.h"
#include "icd/ogl_color_table.h"
#include "icd/ogl_texture.h"
#include "saturating_int.h"
#include "texture/texel_conversion.h"
#include "texture/texture_images.h"

namespace {

// Without a rounding instruction to rely on, floor is the truncation
// corrected for negative values: the samplers call it for every texel,
// so the span loop gets it (and the wraps) inline.
inline INT floorOf(float x) {
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return qlSaturatingInt32(x);  // NaN too
  const INT i = static_cast<INT>(x);
  return static_cast<float>(i) > x ? i - 1 : i;
}

inline float clampOf(float low, float high, float x) {
  if (!(x >= low)) return low;  // NaN too
  return x > high ? high : x;
}

inline float repeatOf(float x) {
  // From 2^23 on every float is a whole number (and NaN and the
  // infinities have no fraction).
  if (!(std::fabs(x) < 8388608.0f)) return 0.0f;
  const float fraction = x - static_cast<float>(floorOf(x));
  // A tiny negative x rounds x - floor(x) up to 1.0: that is the texel at 0.
  return fraction < 1.0f ? fraction : 0.0f;
}

inline float wrapOf(GLenum mode, float x, float low, float high) {
  return mode == GL_REPEAT ? repeatOf(x) : clampOf(low, high, x);
}

}  // namespace

INT _qlTalvorDSM_floor(float x) { return floorOf(x); }

float _qlTalvorDSM_clampFloat(float low, float high, float x) { return clampOf(low, high, x); }

float _qlTalvorDSM_wrapCoordinate(GLenum mode, float x, float low, float high) { return wrapOf(mode, x, low, high); }

INT _qlTalvorDSM_roundLog2(float rho) {
  if (!(rho > 0.0f)) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(rho);
  const INT exponent = static_cast<INT>(bits >> 23 & 0xFF) - 127;
  return exponent + ((bits & 0x7FFFFF) >= 0x3504F3 ? 1 : 0);
}

namespace {

// log2 of 1 + k / 256 and 1 / (1 + k / 256) for the leading eight mantissa
// bits k of a float.
struct LogStep {
  double log2;
  double inverse;
};
const std::array<LogStep, 256> kLogSteps = [] {
  std::array<LogStep, 256> steps{};
  for (int k = 0; k < 256; ++k) {
    const double m = 1.0 + k / 256.0;
    steps[static_cast<std::size_t>(k)] = {std::log2(m), 1.0 / m};
  }
  return steps;
}();

}  // namespace

float _qlTalvorDSM_lodLog2(float rho) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(rho);
  const std::uint32_t exponent = bits >> 23;  // with the sign bit: positive only
  if (exponent != 0 && exponent < 0xFF) {
    // rho = 2^e x m0 x (1 + f), m0 = 1 + k / 256, 0 <= f < 1/256: log2 of
    // 1 + f by its series (terms past f^5 below 1e-15), m - m0 exact.
    const LogStep& step = kLogSteps[bits >> 15 & 0xFF];
    const double m = std::bit_cast<float>((bits & 0x7FFFFF) | 0x3F800000u);
    const double m0 = std::bit_cast<float>((bits & 0x7F8000) | 0x3F800000u);
    const double f = (m - m0) * step.inverse;
    constexpr double kLog2E = 1.4426950408889634;
    const double series = f * kLog2E * (1.0 + f * (-1.0 / 2 + f * (1.0 / 3 + f * (-1.0 / 4 + f * (1.0 / 5)))));
    const double estimate = (static_cast<double>(exponent) - 127.0 + step.log2) + series;
    // The estimate and the library's value lie far closer together than
    // this; where both ends round to one float, so does the library's.
    const double slack = 1e-12 * std::max(1.0, std::fabs(estimate));
    const auto low = static_cast<float>(estimate - slack);
    if (low == static_cast<float>(estimate + slack)) return low;
  }
  return static_cast<float>(std::log(static_cast<double>(rho)) * 1.4426950408889634);
}

namespace {

// ---------------------------------------------------------------------------
// Texel codes: how a stored texel's components read and expand.

enum class TexelKind : BYTE { None, Rgba, Rgb, LuminanceAlpha, Luminance, Alpha, Intensity, Depth };

struct TexelLayout {
  TexelKind kind;
  BYTE texelBytes;
  BYTE componentBytes;
  BYTE components;
  float scale;  // a raw component times this is in [0, 1]
};

constexpr float k8 = 1.0f / 255.0f;
constexpr float k16 = 1.0f / 65535.0f;
constexpr float k32 = static_cast<float>(1.0 / 4294967295.0);

// By texel code (0 and 13 to 15: none).
constexpr TexelLayout kLayouts[16] = {
    {TexelKind::None, 0, 0, 0, 0.0f},
    {TexelKind::Rgba, 4, 1, 4, k8},            // 1
    {TexelKind::Rgb, 4, 1, 3, k8},             // 2
    {TexelKind::LuminanceAlpha, 4, 2, 2, k16},  // 3
    {TexelKind::LuminanceAlpha, 2, 1, 2, k8},   // 4
    {TexelKind::Luminance, 2, 2, 1, k16},       // 5
    {TexelKind::Luminance, 1, 1, 1, k8},        // 6
    {TexelKind::Alpha, 2, 2, 1, k16},           // 7
    {TexelKind::Alpha, 1, 1, 1, k8},            // 8
    {TexelKind::Intensity, 2, 2, 1, k16},       // 9
    {TexelKind::Intensity, 1, 1, 1, k8},        // 10
    {TexelKind::Depth, 2, 2, 1, k16},           // 11
    {TexelKind::Depth, 4, 4, 1, k32},           // 12
    {TexelKind::None, 0, 0, 0, 0.0f},
    {TexelKind::None, 0, 0, 0, 0.0f},
    {TexelKind::None, 0, 0, 0, 0.0f},
};

// The raw components of a texel, in stored order.
inline void rawTexel(const TexelLayout& layout, const BYTE* p, float raw[4]) {
  switch (layout.componentBytes) {
    case 1:
      for (int c = 0; c < layout.components; ++c) raw[c] = static_cast<float>(p[c]);
      break;
    case 2:
      for (int c = 0; c < layout.components; ++c) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        raw[c] = static_cast<float>(v);
      }
      break;
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      raw[0] = static_cast<float>(v);
      break;
    }
  }
}

// Raw components placed as R, G, B, A and multiplied by `scale` (the
// layout's to expand, 1 to keep them raw). An alpha texel leaves R, G, B
// as they were; a depth texel gives (d, d, d, 1).
inline void placeTexel(TexelKind kind, const float raw[4], float scale, float out[4]) {
  switch (kind) {
    case TexelKind::Rgba:
      for (int c = 0; c < 4; ++c) out[c] = raw[c] * scale;
      break;
    case TexelKind::Rgb:
      for (int c = 0; c < 3; ++c) out[c] = raw[c] * scale;
      out[3] = 1.0f;
      break;
    case TexelKind::LuminanceAlpha:
      out[0] = out[1] = out[2] = raw[0] * scale;
      out[3] = raw[1] * scale;
      break;
    case TexelKind::Luminance:
    case TexelKind::Depth:
      out[0] = out[1] = out[2] = raw[0] * scale;
      out[3] = 1.0f;
      break;
    case TexelKind::Alpha:
      out[3] = raw[0] * scale;
      break;
    case TexelKind::Intensity:
      out[0] = out[1] = out[2] = out[3] = raw[0] * scale;
      break;
    case TexelKind::None:
      break;
  }
}

// What a texel kind or a colour table's kind holds: colour, alpha.
constexpr bool hasColor(TexelKind kind) {
  return kind != TexelKind::Alpha && kind != TexelKind::None && kind != TexelKind::Depth;
}
constexpr bool hasAlpha(TexelKind kind) {
  return kind == TexelKind::Rgba || kind == TexelKind::LuminanceAlpha || kind == TexelKind::Alpha ||
         kind == TexelKind::Intensity;
}

// ---------------------------------------------------------------------------
// The sampler of one span or point: the binding block read once.

struct Level {
  const BYTE* origin;  // texel (0, 0, 0)
  std::int64_t rowBytes;
  std::int64_t sliceBytes;
  INT size[3];
  float fsize[3];
};

struct Sampler {
  DsmPrivateContext* record;
  const TexelLayout* layout;
  INT texelBytes;
  INT dimensions;  // 1, 2 or 3
  GLenum wrap[3];
  GLenum minFilter;
  GLenum magFilter;
  float threshold;  // the largest scale factor that still magnifies
  INT maxLevel;
  DWORD shadow;  // RMMF_TEXTURE_LEQUAL_R, RMMF_TEXTURE_GEQUAL_R or 0
  bool prefilter;
  bool postfilter;
  const OglColorTable* table;
  const TexelLayout* tableLayout;
  Level levels[OGL_TEXTURE_LEVELS];
};

constexpr float kSqrt2 = std::bit_cast<float>(0x3FB504F3u);

// The sampler for a texture of `dimensions` (1 to 3); false without a
// texture whose level 0 has an image of a known code.
bool makeSampler(DsmPrivateContext* record, INT dimensions, Sampler& s) {
  if (record == nullptr || record->currentTexture == nullptr || record->textureParams == nullptr) return false;
  const OglTextureObject* texture = record->currentTexture;
  const OglTextureParams& params = *record->textureParams;
  const DWORD code = dsmTexelCode(texture);
  s.layout = &kLayouts[code];
  if (s.layout->kind == TexelKind::None) return false;
  s.record = record;
  s.texelBytes = s.layout->texelBytes;
  s.dimensions = dimensions;
  s.wrap[0] = params.wrapS;
  s.wrap[1] = params.wrapT;
  s.wrap[2] = params.wrapR;
  s.minFilter = params.minFilter;
  s.magFilter = params.magFilter;
  s.threshold = params.magFilter == GL_LINEAR &&
                        (params.minFilter == GL_NEAREST_MIPMAP_NEAREST || params.minFilter == GL_NEAREST_MIPMAP_LINEAR)
                    ? kSqrt2
                    : 1.0f;
  // Levels up to maxLevel, as far as the chain has images of the same code.
  s.maxLevel = -1;
  const INT last = std::min<INT>(record->maxLevel, OGL_TEXTURE_LEVELS - 1);
  for (INT level = 0; level <= last; ++level) {
    DsmLevelImage image{};
    if (!dsmLevelImage(texture, level, image) || image.code != code || image.texelBytes < s.texelBytes) break;
    Level& l = s.levels[level];
    const INT depth = dimensions == 3 ? std::max(image.depth, 1) : 1;
    l.rowBytes = image.rowBytes;
    l.sliceBytes = image.sliceBytes;
    l.origin = image.image + DSM_TEXTURE_MARGIN * image.rowBytes + DSM_TEXTURE_MARGIN * std::int64_t{image.texelBytes} +
               (dimensions == 3 ? DSM_TEXTURE_MARGIN * image.sliceBytes : 0);
    l.size[0] = std::max(image.width, 1);
    l.size[1] = dimensions >= 2 ? image.height : 1;
    l.size[2] = depth;
    for (int a = 0; a < 3; ++a) l.fsize[a] = static_cast<float>(l.size[a]);
    s.texelBytes = image.texelBytes;
    s.maxLevel = level;
  }
  if (s.maxLevel < 0) return false;
  const DWORD rmmf = record->rmmf;
  s.shadow = s.layout->kind == TexelKind::Depth && dimensions < 3
                 ? rmmf & (RMMF_TEXTURE_LEQUAL_R | RMMF_TEXTURE_GEQUAL_R)
                 : 0;
  s.table = record->colorTable;
  s.tableLayout = s.table != nullptr ? &kLayouts[s.table->texelCode & 0xF] : &kLayouts[0];
  const bool tableUsable = dimensions == 2 && s.table != nullptr && s.table->entries != nullptr &&
                           s.table->entryCount != 0 && s.tableLayout->kind != TexelKind::None &&
                           s.tableLayout->kind != TexelKind::Depth;
  s.prefilter = tableUsable && (record->remf & REMF_PREFILTER_INDEX_TEXTURE) != 0;
  s.postfilter = tableUsable && (record->remf & REMF_POSTFILTER_INDEX_TEXTURE) != 0;
  return true;
}

// ---------------------------------------------------------------------------
// Colour tables.

// Index values (raw components, or filtered ones) times `scale` and
// rounded pick the table entries; the entries, expanded, replace the
// components of `rgba` that both the texel and the table hold. Indexes are
// clamped to the table.
void applyColorTable(const Sampler& s, const float source[4], float scale, float rgba[4]) {
  const OglColorTable& table = *s.table;
  const TexelLayout& tl = *s.tableLayout;
  const TexelKind texel = s.layout->kind;
  const INT lastEntry = static_cast<INT>(std::min<DWORD>(table.entryCount, 0x7FFFFFFF)) - 1;
  const bool colour = hasColor(texel) && hasColor(tl.kind);
  const bool alpha = hasAlpha(texel) && hasAlpha(tl.kind);
  for (int c = colour ? 0 : 3; c < (alpha ? 4 : 3); ++c) {
    const INT index = std::clamp(qlSaturatingInt32(static_cast<double>(source[c]) * scale + 0.5), 0, lastEntry);
    float raw[4] = {};
    float entry[4] = {};
    rawTexel(tl, static_cast<const BYTE*>(table.entries) + std::int64_t{index} * tl.texelBytes, raw);
    placeTexel(tl.kind, raw, tl.scale, entry);
    rgba[c] = entry[c];
  }
}

// The post-filter lookup: each filtered component times (entries - 1).
void _qlTalvorDSM_lookupColorTable(const Sampler& s, float rgba[4]) {
  const float source[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
  applyColorTable(s, source, static_cast<float>(s.table->entryCount - 1), rgba);
}

// One texel expanded, through the pre-filter lookup when it is on.
inline void expandTexel(const Sampler& s, const BYTE* p, float out[4]) {
  float raw[4] = {};
  rawTexel(*s.layout, p, raw);
  placeTexel(s.layout->kind, raw, s.layout->scale, out);
  if (s.prefilter) {
    float source[4] = {};
    placeTexel(s.layout->kind, raw, 1.0f, source);
    applyColorTable(s, source, s.record->colorTableScale, out);
  }
}

// ---------------------------------------------------------------------------
// Addressing.

// size - 1 for x >= 1.0, else floor(size x).
inline INT _qlTalvorDSM_nearestIndex(float x, INT size) {
  return x >= 1.0f ? size - 1 : floorOf(static_cast<float>(size) * x);
}
// size (the border column) for x >= 1.0, else floor(size x).
inline INT _qlTalvorDSM_nearestIndexBorder(float x, INT size) {
  return x >= 1.0f ? size : floorOf(static_cast<float>(size) * x);
}
// The linear footprint of GL_CLAMP_TO_EDGE never reaches the border: its
// centre stays half a texel inside the edges.
inline float _qlTalvorDSM_edgeCoordinate(INT size, float u) {
  return clampOf(0.5f, static_cast<float>(size) - 0.5f, u);
}
// One texel-space partial derivative: |(a - c b) d|.
inline float _qlTalvorDSM_derivativeMagnitude(float a, float b, float c, float d) { return std::fabs((a - c * b) * d); }

// The nearest texel of a wrapped coordinate along one axis, kept inside the
// image and its border.
inline INT nearestAxis(float x, INT size, GLenum wrap) {
  const INT i = wrap == GL_CLAMP_TO_BORDER ? _qlTalvorDSM_nearestIndexBorder(x, size) : _qlTalvorDSM_nearestIndex(x, size);
  return std::clamp(i, -1, size);
}

// The two texels of a linear footprint along one axis and the weight of
// the second.
struct LinearAxis {
  INT i0;
  INT i1;
  float weight;
};

inline LinearAxis linearAxis(float x, INT size, float fsize, GLenum wrap) {
  float u = fsize * x;
  if (wrap == GL_CLAMP_TO_EDGE) u = _qlTalvorDSM_edgeCoordinate(size, u);
  const float a = u - 0.5f;
  LinearAxis axis{};
  axis.i0 = floorOf(a);
  axis.weight = clampOf(0.0f, 1.0f, a - static_cast<float>(axis.i0));
  if (wrap == GL_REPEAT) {
    axis.i0 &= size - 1;
    axis.i1 = (axis.i0 + 1) & (size - 1);
  } else {
    axis.i0 = std::clamp(axis.i0, -1, size);
    axis.i1 = std::min(axis.i0 + 1, wrap == GL_CLAMP_TO_EDGE ? size - 1 : size);
  }
  return axis;
}

inline const BYTE* texelAt(const Sampler& s, const Level& l, INT i, INT j, INT k) {
  return l.origin + std::int64_t{k} * l.sliceBytes + std::int64_t{j} * l.rowBytes + std::int64_t{i} * s.texelBytes;
}

// The depth compare of a shadow texel: 1 where it passes.
inline float shadowPasses(const Sampler& s, const BYTE* p, float r) {
  float raw[4] = {};
  rawTexel(*s.layout, p, raw);
  const float depth = raw[0] * s.layout->scale;
  const bool passes = s.shadow == RMMF_TEXTURE_LEQUAL_R ? r >= depth : r <= depth;
  return passes ? 1.0f : 0.0f;
}

// ---------------------------------------------------------------------------
// Fetches of one level. `x` holds the wrapped s, t, r.

// How a span's texels are read: any texture through its layout, or plain
// 8-bit RGBA or RGB texels (texel codes 1 and 2, no shadow compare, no
// pre-filter lookup) with the layout fixed when compiled. Both read the
// same components and round them the same way.
enum class Flavor { General, Rgba8, Rgb8 };

// The flavor of a sampler's texels.
inline Flavor flavorOf(const Sampler& s) {
  if (s.shadow != 0 || s.prefilter || s.layout->componentBytes != 1 || s.layout->texelBytes != 4) {
    return Flavor::General;
  }
  if (s.layout->kind == TexelKind::Rgba) return Flavor::Rgba8;
  return s.layout->kind == TexelKind::Rgb ? Flavor::Rgb8 : Flavor::General;
}

template <Flavor F>
constexpr int kPlainComponents = F == Flavor::Rgba8 ? 4 : 3;

// Four floats or integers worked on together, each lane rounded as a
// single float or integer operation would be.
typedef float Lanes __attribute__((vector_size(16)));
typedef INT IntLanes __attribute__((vector_size(16)));

typedef BYTE ByteLanes __attribute__((vector_size(4)));

// The four bytes of a plain 8-bit texel as floats.
inline Lanes texelLanes(const BYTE* p) {
  ByteLanes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return __builtin_convertvector(bytes, Lanes);
}

// Weighted 8-bit components, truncated and expanded. They stay far below
// 2^24, so the truncation needs no range test. Byte 3 of an RGB texel is
// weighted too and then dropped.
template <Flavor F>
inline void expandSum(Lanes sum, float out[4]) {
  const Lanes expanded = __builtin_convertvector(__builtin_convertvector(sum, IntLanes), Lanes) * k8;
  std::memcpy(out, &expanded, sizeof expanded);
  if constexpr (F == Flavor::Rgb8) out[3] = 1.0f;
}

// The nearest texel: expanded, or the shadow compare's (0, 0, 0, 0 or 1).
template <int N, Flavor F = Flavor::General>
void fetchNearest(const Sampler& s, const Level& l, const float x[3], float r, float out[4]) {
  const INT i = nearestAxis(x[0], l.size[0], s.wrap[0]);
  const INT j = N >= 2 ? nearestAxis(x[1], l.size[1], s.wrap[1]) : 0;
  const INT k = N >= 3 ? nearestAxis(x[2], l.size[2], s.wrap[2]) : 0;
  const BYTE* p = texelAt(s, l, i, j, k);
  if constexpr (F != Flavor::General) {
    for (int c = 0; c < kPlainComponents<F>; ++c) out[c] = static_cast<float>(p[c]) * k8;
    if constexpr (F == Flavor::Rgb8) out[3] = 1.0f;
    return;
  }
  if (s.shadow != 0) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = shadowPasses(s, p, r);
    return;
  }
  expandTexel(s, p, out);
}

// The linear footprint (2, 4 or 8 texels). Plain texels are weighted on
// their raw components, truncated and then expanded; pre-filter lookups
// weight the looked-up colours; shadow texels weight their compares.
template <int N, Flavor F = Flavor::General>
void fetchLinear(const Sampler& s, const Level& l, const float x[3], float r, float out[4]) {
  LinearAxis axes[3] = {{0, 0, 0.0f}, {0, 0, 0.0f}, {0, 0, 0.0f}};
  for (int a = 0; a < N; ++a) axes[a] = linearAxis(x[a], l.size[a], l.fsize[a], s.wrap[a]);
  constexpr int kCorners = 1 << N;
  const BYTE* texel[kCorners];
  float weight[kCorners];
  for (int c = 0; c < kCorners; ++c) {
    INT at[3] = {0, 0, 0};
    float w = 1.0f;
    for (int a = 0; a < N; ++a) {
      const bool second = (c >> a & 1) != 0;
      at[a] = second ? axes[a].i1 : axes[a].i0;
      w *= second ? axes[a].weight : 1.0f - axes[a].weight;
    }
    texel[c] = texelAt(s, l, at[0], at[1], at[2]);
    weight[c] = w;
  }
  if constexpr (F != Flavor::General) {
    Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < kCorners; ++c) sum += weight[c] * texelLanes(texel[c]);
    expandSum<F>(sum, out);
    return;
  }
  if (s.shadow != 0) {
    float passed = 0.0f;
    for (int c = 0; c < kCorners; ++c) passed += weight[c] * shadowPasses(s, texel[c], r);
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = passed;
    return;
  }
  if (s.prefilter) {
    float sum[4] = {};
    for (int c = 0; c < kCorners; ++c) {
      float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      expandTexel(s, texel[c], v);
      for (int k = 0; k < 4; ++k) sum[k] += weight[c] * v[k];
    }
    std::copy_n(sum, 4, out);
    return;
  }
  const TexelLayout& layout = *s.layout;
  float sum[4] = {};
  for (int c = 0; c < kCorners; ++c) {
    float raw[4] = {};
    rawTexel(layout, texel[c], raw);
    for (int k = 0; k < layout.components; ++k) sum[k] += weight[c] * raw[k];
  }
  // The sums are not negative; from 2^24 on they are whole already.
  for (int k = 0; k < layout.components; ++k) {
    if (sum[k] < 16777216.0f) sum[k] = static_cast<float>(static_cast<INT>(sum[k]));
  }
  placeTexel(layout.kind, sum, layout.scale, out);
}

// The 2D footprint of plain 8-bit texels: the same corners, weights and
// sums in the same order as fetchLinear, addressed by row.
template <Flavor F>
inline void fetchBilinearPlain(const Sampler& s, const Level& l, const float x[3], float out[4]) {
  const LinearAxis u = linearAxis(x[0], l.size[0], l.fsize[0], s.wrap[0]);
  const LinearAxis v = linearAxis(x[1], l.size[1], l.fsize[1], s.wrap[1]);
  const BYTE* row0 = l.origin + std::int64_t{v.i0} * l.rowBytes;
  const BYTE* row1 = l.origin + std::int64_t{v.i1} * l.rowBytes;
  const std::int64_t col0 = std::int64_t{u.i0} * s.texelBytes;
  const std::int64_t col1 = std::int64_t{u.i1} * s.texelBytes;
  const float u0 = 1.0f - u.weight;
  const float v0 = 1.0f - v.weight;
  Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
  sum += (u0 * v0) * texelLanes(row0 + col0);
  sum += (u.weight * v0) * texelLanes(row0 + col1);
  sum += (u0 * v.weight) * texelLanes(row1 + col0);
  sum += (u.weight * v.weight) * texelLanes(row1 + col1);
  expandSum<F>(sum, out);
}

// The fetch of one level by filter.
template <int N, Flavor F = Flavor::General>
inline void fetchTexel(const Sampler& s, INT level, const float x[3], float r, GLenum filter, float out[4]) {
  const Level& l = s.levels[level];
  if constexpr (N == 2 && F != Flavor::General) {
    if (filter != GL_NEAREST) {
      fetchBilinearPlain<F>(s, l, x, out);
      return;
    }
  }
  if (filter == GL_NEAREST) {
    fetchNearest<N, F>(s, l, x, r, out);
  } else {
    fetchLinear<N, F>(s, l, x, r, out);
  }
}

// The coordinates wrapped with the ranges of a level.
template <int N>
inline void wrapAt(const Sampler& s, INT level, const float coord[3], float x[3]) {
  for (int a = 0; a < N; ++a) {
    x[a] = wrapOf(s.wrap[a], coord[a], s.record->clampLow[a][level], s.record->clampHigh[a][level]);
  }
}

// The same for a second level of the same coordinates: a repeated
// coordinate wraps alike on every level and is kept.
template <int N>
inline void rewrapAt(const Sampler& s, INT level, const float coord[3], float x[3]) {
  for (int a = 0; a < N; ++a) {
    if (s.wrap[a] != GL_REPEAT) x[a] = clampOf(s.record->clampLow[a][level], s.record->clampHigh[a][level], coord[a]);
  }
}

// ---------------------------------------------------------------------------
// Level of detail.

struct LevelChoice {
  INT first;   // the coarser level of a blend
  INT second;  // -1: none
  GLenum filter;
  float fraction;  // the weight of the first
};

// The levels, filter and blend for the largest texel-space derivative rho.
inline LevelChoice chooseLevels(const Sampler& s, float rho) {
  if (rho <= s.threshold) return {0, -1, s.magFilter, 0.0f};
  switch (s.minFilter) {
    case GL_NEAREST_MIPMAP_NEAREST:
    case GL_LINEAR_MIPMAP_NEAREST: {
      const INT level = std::clamp(_qlTalvorDSM_roundLog2(rho), 0, s.maxLevel);
      return {level, -1, s.minFilter == GL_NEAREST_MIPMAP_NEAREST ? GLenum{GL_NEAREST} : GLenum{GL_LINEAR}, 0.0f};
    }
    case GL_NEAREST_MIPMAP_LINEAR:
    case GL_LINEAR_MIPMAP_LINEAR: {
      const float lambda = _qlTalvorDSM_lodLog2(rho);
      INT whole;
      float fraction;
      if (lambda >= 0.0f && lambda < 2147483648.0f) {
        // Truncation and floor agree here and need no saturation.
        const INT t = static_cast<INT>(lambda);
        whole = std::min(t, s.maxLevel);
        fraction = clampOf(0.0f, 1.0f, lambda - static_cast<float>(t));
      } else {
        whole = std::clamp(qlSaturatingInt32(lambda), 0, s.maxLevel);
        fraction = clampOf(0.0f, 1.0f, lambda - static_cast<float>(floorOf(lambda)));
      }
      return {std::min(whole + 1, s.maxLevel), whole,
              s.minFilter == GL_NEAREST_MIPMAP_LINEAR ? GLenum{GL_NEAREST} : GLenum{GL_LINEAR}, fraction};
    }
    case GL_LINEAR:
      return {0, -1, GL_LINEAR, 0.0f};
    default:
      return {0, -1, GL_NEAREST, 0.0f};
  }
}

// The span's coordinates at the current pixel: S, T, R, Q and their
// changes.
struct SpanCoords {
  float value[4];
  float dx[4];
  float dy[4];
};

// The level choice of a 1D or 2D pixel (s, t and w = 1/Q at the pixel):
// rho is the largest of the four texel-space partials.
inline LevelChoice _qlTalvorDSM_textureLod2D(const Sampler& s, const SpanCoords& c, const float x[3], float w) {
  const Level& l0 = s.levels[0];
  const float du = l0.fsize[0] * w;
  const float dv = l0.fsize[1] * w;
  const float rho = std::max({_qlTalvorDSM_derivativeMagnitude(c.dx[0], c.dx[3], x[0], du),
                              _qlTalvorDSM_derivativeMagnitude(c.dy[0], c.dy[3], x[0], du),
                              _qlTalvorDSM_derivativeMagnitude(c.dx[1], c.dx[3], x[1], dv),
                              _qlTalvorDSM_derivativeMagnitude(c.dy[1], c.dy[3], x[1], dv)});
  return chooseLevels(s, rho);
}

// The same with the two r partials.
LevelChoice _qlTalvorDSM_textureLod3D(const Sampler& s, const SpanCoords& c, const float x[3], float w) {
  const Level& l0 = s.levels[0];
  const float du = l0.fsize[0] * w;
  const float dv = l0.fsize[1] * w;
  const float dw = l0.fsize[2] * w;
  const float rho = std::max({_qlTalvorDSM_derivativeMagnitude(c.dx[0], c.dx[3], x[0], du),
                              _qlTalvorDSM_derivativeMagnitude(c.dy[0], c.dy[3], x[0], du),
                              _qlTalvorDSM_derivativeMagnitude(c.dx[1], c.dx[3], x[1], dv),
                              _qlTalvorDSM_derivativeMagnitude(c.dy[1], c.dy[3], x[1], dv),
                              _qlTalvorDSM_derivativeMagnitude(c.dx[2], c.dx[3], x[2], dw),
                              _qlTalvorDSM_derivativeMagnitude(c.dy[2], c.dy[3], x[2], dw)});
  return chooseLevels(s, rho);
}

// ---------------------------------------------------------------------------
// The span loop.

constexpr float kSmallQ = 1.0f / 8388608.0f;  // 2^-23

// s, t, r of homogeneous coordinates; 1.0 each, with w the largest float,
// where Q is too small to divide by (or NaN).
inline float divide(const float value[4], float x[3]) {
  const float q = value[3];
  if (std::fabs(q) > kSmallQ) {
    const float w = 1.0f / q;
    for (int a = 0; a < 3; ++a) x[a] = value[a] * w;
    return w;
  }
  x[0] = x[1] = x[2] = 1.0f;
  return std::numeric_limits<float>::max();
}

// result = (1 - f) finer + f coarser, componentwise.
inline void _qlTalvorDSM_blendLevels(float fraction, const float coarser[4], float finer[4]) {
  for (int c = 0; c < 4; ++c) finer[c] = (1.0f - fraction) * finer[c] + fraction * coarser[c];
}

inline bool drawn(const DsmFragment& f, INT i) {
  if ((f.flags & DSM_FRAGMENT_MASK_VALID) == 0 || f.mask == nullptr) return true;
  return (f.mask[i >> 5] >> (31 - (i & 31)) & 1) != 0;
}

// Stores a sample: an alpha texture's R, G, B stay as the entry held them.
inline void store(const Sampler& s, const float sample[4], float* entry) {
  if (s.layout->kind == TexelKind::Alpha && s.shadow == 0) {
    entry[3] = sample[3];
  } else {
    std::copy_n(sample, 4, entry);
  }
}

// The GL_REPEAT texel of texel-space coordinate x (W s) for a power-of-two
// size: floor(x) AND (W - 1) is floor(W (s - floor(s))), the product being
// exact. Beyond the 32-bit range x is a multiple of W (NaN and the
// infinities taken so): texel 0, as the wrap gives.
inline INT repeatIndex(float x, INT mask) {
  if (!(std::fabs(x) < 2147483648.0f)) return 0;
  return floorOf(x) & mask;
}

void opaqueSpan(const DsmFragment& f, float* texels, INT length) {
  for (INT i = 0; i < length; ++i) {
    if (drawn(f, i)) std::fill_n(texels + 4 * i, 4, 1.0f);
  }
}

inline INT spanLength(const DsmFragment& f) { return std::clamp<INT>(f.spanLength, 0, DSM_SPAN_PIXELS); }

inline DsmTexCoordSpan* spanRecord(const DsmFragment& f) { return static_cast<DsmTexCoordSpan*>(f.texCoords); }

SpanCoords spanCoords(const DsmTexCoordSpan& span) {
  SpanCoords c{};
  for (int a = 0; a < 4; ++a) {
    c.value[a] = span.coords[a].value;
    c.dx[a] = span.coords[a].dx;
    c.dy[a] = span.coords[a].dy;
  }
  return c;
}

// What every span sampler starts from: the texel buffer, the span's
// length and the sampler of `dimensions`.
struct SpanStart {
  float* texels;
  INT length;
  Sampler sampler;
};

// The start of a span; false when the span is done already: nothing to
// sample into, or no texture (the drawn pixels then made opaque white).
bool startSpan(const DsmFragment* fragment, INT dimensions, SpanStart& start) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (fragment == nullptr || record == nullptr || record->texelBuffer == nullptr || fragment->texCoords == nullptr) {
    return false;
  }
  start.texels = record->texelBuffer;
  start.length = spanLength(*fragment);
  if (makeSampler(record, dimensions, start.sampler)) return true;
  opaqueSpan(*fragment, start.texels, start.length);
  return false;
}

// ---------------------------------------------------------------------------
// Eight pixels at a time: the bilinear fetches of plain 8-bit texels with
// GL_REPEAT on s and t, for a group of pixels that share their level pair,
// with AVX2 where the processor has it. Each lane takes the steps of
// repeatOf, linearAxis, fetchBilinearPlain, expandSum and the level blend
// in the same order, so every sample is the one the pixel alone gives.

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

#define QL_AVX2 __attribute__((target("avx2")))

// Whether a span's pixels may go eight at a time: plain texels, GL_REPEAT
// both ways, no post-filter lookup, and every level small enough for
// 32-bit texel offsets.
template <int N, Flavor F>
bool groupsAllowed(const Sampler& s) {
  if constexpr (N != 2 || F == Flavor::General) {
    return false;
  } else {
    if (s.wrap[0] != GL_REPEAT || s.wrap[1] != GL_REPEAT || s.postfilter || s.texelBytes != 4 || !hasAvx2()) {
      return false;
    }
    for (INT level = 0; level <= s.maxLevel; ++level) {
      const Level& l = s.levels[level];
      if (l.rowBytes <= 0 || l.size[1] > std::numeric_limits<std::int32_t>::max() / l.rowBytes) return false;
    }
    return true;
  }
}

struct ColourLanes {
  __m256 c[4];  // red, green, blue, alpha
};

// GL_REPEAT of eight coordinates (repeatOf): the fraction, 0 for NaN, the
// infinities and from 2^23 on.
QL_AVX2 inline __m256 repeatLanes(__m256 x) {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 inRange = _mm256_cmp_ps(magnitude, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ);
  const __m256 fraction = _mm256_sub_ps(x, _mm256_floor_ps(x));
  const __m256 belowOne = _mm256_cmp_ps(fraction, _mm256_set1_ps(1.0f), _CMP_LT_OQ);
  return _mm256_and_ps(fraction, _mm256_and_ps(inRange, belowOne));
}

// One axis of a linear footprint (linearAxis with GL_REPEAT): the two texel
// indexes and the weight of the second.
struct AxisLanes {
  __m256i i0;
  __m256i i1;
  __m256 weight;
};

QL_AVX2 inline AxisLanes axisLanes(__m256 x, INT size, float fsize) {
  const __m256 a = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(fsize), x), _mm256_set1_ps(0.5f));
  const __m256 whole = _mm256_floor_ps(a);
  const __m256 d = _mm256_sub_ps(a, whole);
  // clampOf(0, 1, d)
  __m256 weight = _mm256_and_ps(d, _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GE_OQ));
  weight = _mm256_blendv_ps(weight, _mm256_set1_ps(1.0f), _mm256_cmp_ps(weight, _mm256_set1_ps(1.0f), _CMP_GT_OQ));
  const __m256i mask = _mm256_set1_epi32(size - 1);
  const __m256i i = _mm256_cvttps_epi32(whole);
  return {_mm256_and_si256(i, mask), _mm256_and_si256(_mm256_add_epi32(i, _mm256_set1_epi32(1)), mask), weight};
}

// The texels at `offsets` from `origin`, weighted and added into `sum`.
QL_AVX2 inline void addTexels(ColourLanes& sum, const BYTE* origin, __m256i offsets, __m256 weight) {
  const __m256i t = _mm256_i32gather_epi32(reinterpret_cast<const int*>(origin), offsets, 1);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  for (int c = 0; c < 4; ++c) {
    const __m256i component = c == 3 ? _mm256_srli_epi32(t, 24) : _mm256_and_si256(_mm256_srli_epi32(t, 8 * c), byte);
    sum.c[c] = _mm256_add_ps(sum.c[c], _mm256_mul_ps(weight, _mm256_cvtepi32_ps(component)));
  }
}

// fetchBilinearPlain of eight wrapped coordinates on one level.
template <Flavor F>
QL_AVX2 inline ColourLanes bilinearLanes(const Level& l, __m256 s, __m256 t) {
  const AxisLanes u = axisLanes(s, l.size[0], l.fsize[0]);
  const AxisLanes v = axisLanes(t, l.size[1], l.fsize[1]);
  const __m256i rowBytes = _mm256_set1_epi32(static_cast<int>(l.rowBytes));
  const __m256i row0 = _mm256_mullo_epi32(v.i0, rowBytes);
  const __m256i row1 = _mm256_mullo_epi32(v.i1, rowBytes);
  const __m256i col0 = _mm256_slli_epi32(u.i0, 2);
  const __m256i col1 = _mm256_slli_epi32(u.i1, 2);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 u0 = _mm256_sub_ps(one, u.weight);
  const __m256 v0 = _mm256_sub_ps(one, v.weight);
  ColourLanes sum;
  for (__m256& c : sum.c) c = _mm256_setzero_ps();
  addTexels(sum, l.origin, _mm256_add_epi32(row0, col0), _mm256_mul_ps(u0, v0));
  addTexels(sum, l.origin, _mm256_add_epi32(row0, col1), _mm256_mul_ps(u.weight, v0));
  addTexels(sum, l.origin, _mm256_add_epi32(row1, col0), _mm256_mul_ps(u0, v.weight));
  addTexels(sum, l.origin, _mm256_add_epi32(row1, col1), _mm256_mul_ps(u.weight, v.weight));
  // expandSum
  const __m256 k = _mm256_set1_ps(k8);
  for (__m256& c : sum.c) c = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvttps_epi32(c)), k);
  if constexpr (F == Flavor::Rgb8) sum.c[3] = one;
  return sum;
}

// The samples of pixels `first` to `first` + 7 of a run (s, t the run's
// coordinates from `first` on), all on `choice`'s levels with the linear
// filter, stored for the pixels whose bit is set in `store`.
template <Flavor F>
QL_AVX2 void sampleGroup(const Sampler& s, const LevelChoice& choice, const float* fractions, const float* sCoords,
                         const float* tCoords, unsigned store, float* entries) {
  const __m256 x = repeatLanes(_mm256_loadu_ps(sCoords));
  const __m256 y = repeatLanes(_mm256_loadu_ps(tCoords));
  ColourLanes sample = bilinearLanes<F>(s.levels[choice.first], x, y);
  if (choice.second >= 0) {
    const ColourLanes finer = bilinearLanes<F>(s.levels[choice.second], x, y);
    const __m256 f = _mm256_loadu_ps(fractions);
    const __m256 keep = _mm256_sub_ps(_mm256_set1_ps(1.0f), f);
    for (int c = 0; c < 4; ++c) {
      sample.c[c] = _mm256_add_ps(_mm256_mul_ps(keep, finer.c[c]), _mm256_mul_ps(f, sample.c[c]));
    }
  }
  // The lanes turned into pixels: pairs[k] holds the entries of pixels 2k
  // and 2k + 1.
  const __m256 rgLow = _mm256_unpacklo_ps(sample.c[0], sample.c[1]);
  const __m256 rgHigh = _mm256_unpackhi_ps(sample.c[0], sample.c[1]);
  const __m256 baLow = _mm256_unpacklo_ps(sample.c[2], sample.c[3]);
  const __m256 baHigh = _mm256_unpackhi_ps(sample.c[2], sample.c[3]);
  const __m256 p04 = _mm256_shuffle_ps(rgLow, baLow, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 p15 = _mm256_shuffle_ps(rgLow, baLow, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 p26 = _mm256_shuffle_ps(rgHigh, baHigh, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 p37 = _mm256_shuffle_ps(rgHigh, baHigh, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 pairs[4] = {_mm256_permute2f128_ps(p04, p15, 0x20), _mm256_permute2f128_ps(p26, p37, 0x20),
                           _mm256_permute2f128_ps(p04, p15, 0x31), _mm256_permute2f128_ps(p26, p37, 0x31)};
  for (int k = 0; k < 4; ++k) {
    const unsigned two = store >> (2 * k) & 3;
    float* at = entries + 8 * k;
    if (two == 3) {
      _mm256_storeu_ps(at, pairs[k]);
    } else if (two != 0) {
      const __m256i lanes = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
      const __m256i wanted = _mm256_set1_epi32(static_cast<int>(two));
      const __m256i bit = _mm256_sllv_epi32(_mm256_set1_epi32(1), lanes);
      _mm256_maskstore_ps(at, _mm256_cmpeq_epi32(_mm256_and_si256(wanted, bit), bit), pairs[k]);
    }
  }
}

// The level choices of eight pixels of a 2D span whose filter blends two
// mipmap levels: the steps of divide, _qlTalvorDSM_textureLod2D,
// _qlTalvorDSM_lodLog2 and chooseLevels lane by lane. A lane whose
// logarithm the short series cannot decide, that magnifies, or whose level
// of detail is negative or huge takes chooseLevels itself.
// One texel-space partial of eight pixels (_qlTalvorDSM_derivativeMagnitude).
QL_AVX2 inline __m256 magnitudeLanes(float a, float b, __m256 x, __m256 d) {
  const __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(a), _mm256_mul_ps(x, _mm256_set1_ps(b))), d);
  return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

// k + f v: one step of the logarithm's series.
QL_AVX2 inline __m256d seriesStep(double k, __m256d f, __m256d v) {
  return _mm256_add_pd(_mm256_set1_pd(k), _mm256_mul_pd(f, v));
}

struct GroupValues {
  alignas(32) float value[4][8];  // S, T, R, Q of each pixel
};

QL_AVX2 void lodGroup(const Sampler& s, const SpanCoords& c, const GroupValues& in, float (*coords)[3],
                      float* sCoords, float* tCoords, float* fractions, LevelChoice* choices) {
  const __m256 q = _mm256_load_ps(in.value[3]);
  const __m256 usable = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), q), _mm256_set1_ps(kSmallQ), _CMP_GT_OQ);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 w = _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::max()), _mm256_div_ps(one, q), usable);
  __m256 x[3];
  for (int a = 0; a < 3; ++a) x[a] = _mm256_blendv_ps(one, _mm256_mul_ps(_mm256_load_ps(in.value[a]), w), usable);
  const Level& l0 = s.levels[0];
  const __m256 du = _mm256_mul_ps(_mm256_set1_ps(l0.fsize[0]), w);
  const __m256 dv = _mm256_mul_ps(_mm256_set1_ps(l0.fsize[1]), w);
  const __m256 parts[4] = {magnitudeLanes(c.dx[0], c.dx[3], x[0], du), magnitudeLanes(c.dy[0], c.dy[3], x[0], du),
                           magnitudeLanes(c.dx[1], c.dx[3], x[1], dv), magnitudeLanes(c.dy[1], c.dy[3], x[1], dv)};
  // std::max of a list: the first of the largest.
  __m256 rho = parts[0];
  for (int k = 1; k < 4; ++k) rho = _mm256_blendv_ps(rho, parts[k], _mm256_cmp_ps(rho, parts[k], _CMP_LT_OQ));
  // log2 rho: the table and the series in double, four lanes at a time.
  const __m256i bits = _mm256_castps_si256(rho);
  const __m256i exponent = _mm256_srli_epi32(bits, 23);
  const __m256i index = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 15), _mm256_set1_epi32(0xFF)), 1);
  const __m256 m = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x3F800000)));
  const __m256 m0 = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7F8000)), _mm256_set1_epi32(0x3F800000)));
  const auto* steps = reinterpret_cast<const double*>(kLogSteps.data());
  __m128 lows[2];
  __m128 highs[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i halfIndex = half == 0 ? _mm256_castsi256_si128(index) : _mm256_extracti128_si256(index, 1);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d log2 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), steps, halfIndex, all, 8);
    const __m256d inverse = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), steps + 1, halfIndex, all, 8);
    const __m256d md = _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(m) : _mm256_extractf128_ps(m, 1));
    const __m256d m0d = _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(m0) : _mm256_extractf128_ps(m0, 1));
    const __m256d f = _mm256_mul_pd(_mm256_sub_pd(md, m0d), inverse);
    const __m256d inner =
        seriesStep(1.0, f, seriesStep(-1.0 / 2, f, seriesStep(1.0 / 3, f, seriesStep(-1.0 / 4, f, _mm256_set1_pd(1.0 / 5)))));
    const __m256d series = _mm256_mul_pd(_mm256_mul_pd(f, _mm256_set1_pd(1.4426950408889634)), inner);
    const __m256d e = _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(exponent)
                                                   : _mm256_extracti128_si256(exponent, 1));
    const __m256d estimate = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(e, _mm256_set1_pd(127.0)), log2), series);
    const __m256d magnitudeOf = _mm256_andnot_pd(_mm256_set1_pd(-0.0), estimate);
    const __m256d slack = _mm256_mul_pd(_mm256_set1_pd(1e-12), _mm256_max_pd(magnitudeOf, _mm256_set1_pd(1.0)));
    lows[half] = _mm256_cvtpd_ps(_mm256_sub_pd(estimate, slack));
    highs[half] = _mm256_cvtpd_ps(_mm256_add_pd(estimate, slack));
  }
  const __m256 lambda = _mm256_set_m128(lows[1], lows[0]);
  const __m256 high = _mm256_set_m128(highs[1], highs[0]);
  const __m256i ordinary = _mm256_and_si256(_mm256_cmpgt_epi32(exponent, _mm256_setzero_si256()),
                                            _mm256_cmpgt_epi32(_mm256_set1_epi32(0xFF), exponent));
  __m256 fast = _mm256_and_ps(_mm256_castsi256_ps(ordinary), _mm256_cmp_ps(lambda, high, _CMP_EQ_OQ));
  fast = _mm256_and_ps(fast, _mm256_cmp_ps(rho, _mm256_set1_ps(s.threshold), _CMP_GT_OQ));
  fast = _mm256_and_ps(fast, _mm256_cmp_ps(lambda, _mm256_setzero_ps(), _CMP_GE_OQ));
  fast = _mm256_and_ps(fast, _mm256_cmp_ps(lambda, _mm256_set1_ps(2147483648.0f), _CMP_LT_OQ));
  const __m256i t = _mm256_cvttps_epi32(lambda);
  const __m256i maxLevel = _mm256_set1_epi32(s.maxLevel);
  const __m256i whole = _mm256_min_epi32(t, maxLevel);
  const __m256i first = _mm256_min_epi32(_mm256_add_epi32(whole, _mm256_set1_epi32(1)), maxLevel);
  // clampOf(0, 1, lambda - t)
  const __m256 d = _mm256_sub_ps(lambda, _mm256_cvtepi32_ps(t));
  __m256 fraction = _mm256_and_ps(d, _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_GE_OQ));
  fraction = _mm256_blendv_ps(fraction, one, _mm256_cmp_ps(fraction, one, _CMP_GT_OQ));

  alignas(32) float lanes[3][8];
  alignas(32) float rhos[8];
  alignas(32) float fractionLanes[8];
  alignas(32) INT firsts[8];
  alignas(32) INT wholes[8];
  for (int a = 0; a < 3; ++a) _mm256_store_ps(lanes[a], x[a]);
  _mm256_store_ps(rhos, rho);
  _mm256_store_ps(fractionLanes, fraction);
  _mm256_store_si256(reinterpret_cast<__m256i*>(firsts), first);
  _mm256_store_si256(reinterpret_cast<__m256i*>(wholes), whole);
  const unsigned fastLanes = static_cast<unsigned>(_mm256_movemask_ps(fast));
  const GLenum filter = s.minFilter == GL_NEAREST_MIPMAP_LINEAR ? GLenum{GL_NEAREST} : GLenum{GL_LINEAR};
  for (int k = 0; k < 8; ++k) {
    for (int a = 0; a < 3; ++a) coords[k][a] = lanes[a][k];
    sCoords[k] = lanes[0][k];
    tCoords[k] = lanes[1][k];
    choices[k] = (fastLanes >> k & 1) != 0 ? LevelChoice{firsts[k], wholes[k], filter, fractionLanes[k]}
                                           : chooseLevels(s, rhos[k]);
    fractions[k] = choices[k].fraction;
  }
}

// The span sampler of a dimension and texel flavor.
template <int N, Flavor F>
void sampleSpanOf(const DsmFragment& f, const SpanStart& start) {
  float* texels = start.texels;
  const INT length = start.length;
  const Sampler& s = start.sampler;
  SpanCoords c = spanCoords(*spanRecord(f));
  // A 1D texture's level depends on s alone (its T changes are 0, and t
  // is taken as 0).
  auto lod = [&s, &c](const float x[3], float w) {
    if constexpr (N == 3) return _qlTalvorDSM_textureLod3D(s, c, x, w);
    const float st[3] = {x[0], N == 2 ? x[1] : 0.0f, 0.0f};
    return _qlTalvorDSM_textureLod2D(s, c, st, w);
  };
  const bool constantLod = c.dx[3] == 0.0f && c.dy[3] == 0.0f;
  LevelChoice choice{};
  if (constantLod) {
    float x[3];
    const float w = divide(c.value, x);
    choice = lod(x, w);
  }
  auto sampleAt = [&](INT i, const float coord[3], const LevelChoice& choice) {
    float x[3];
    float sample[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    wrapAt<N>(s, choice.first, coord, x);
    fetchTexel<N, F>(s, choice.first, x, coord[2], choice.filter, sample);
    if (choice.second >= 0) {
      float finer[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      rewrapAt<N>(s, choice.second, coord, x);
      fetchTexel<N, F>(s, choice.second, x, coord[2], choice.filter, finer);
      _qlTalvorDSM_blendLevels(choice.fraction, sample, finer);
      std::copy_n(finer, 4, sample);
    }
    if (s.postfilter) _qlTalvorDSM_lookupColorTable(s, sample);
    store(s, sample, texels + 4 * i);
  };
  if (constantLod) {
    for (INT i = 0; i < length; ++i) {
      if (drawn(f, i)) {
        float coord[3];
        divide(c.value, coord);
        sampleAt(i, coord, choice);
      }
      for (int a = 0; a < 4; ++a) c.value[a] += c.dx[a];
    }
    return;
  }
  // A level per pixel: the coordinates and levels of a run of pixels are
  // found first (each pixel's on its own, so the processor overlaps them),
  // then its texels fetched, eight pixels at a time where they allow it.
  constexpr INT kRun = 32;
  constexpr INT kGroup = 8;
  float coords[kRun][3];
  LevelChoice choices[kRun];
  alignas(32) float sCoords[kRun];
  alignas(32) float tCoords[kRun];
  alignas(32) float fractions[kRun];
  const bool groups = groupsAllowed<N, F>(s);
  const bool groupLod = groups && (s.minFilter == GL_LINEAR_MIPMAP_LINEAR || s.minFilter == GL_NEAREST_MIPMAP_LINEAR);
  for (INT start = 0; start < length; start += kRun) {
    const INT end = std::min(length, start + kRun);
    unsigned drawnBits = 0;
    INT i = start;
    if (groupLod) {
      // Whole groups: every pixel's values in order, then the group's
      // choices (a pixel not drawn gets one too, and it is not used).
      for (; end - i >= kGroup; i += kGroup) {
        GroupValues values;
        for (INT k = 0; k < kGroup; ++k) {
          for (int a = 0; a < 4; ++a) {
            values.value[a][k] = c.value[a];
            c.value[a] += c.dx[a];
          }
          if (drawn(f, i + k)) drawnBits |= 1u << (i + k - start);
        }
        const INT at = i - start;
        lodGroup(s, c, values, coords + at, sCoords + at, tCoords + at, fractions + at, choices + at);
      }
    }
    for (; i < end; ++i) {
      float* coord = coords[i - start];
      if (drawn(f, i)) {
        drawnBits |= 1u << (i - start);
        const float w = divide(c.value, coord);
        choices[i - start] = lod(coord, w);
      } else {
        coord[0] = coord[1] = coord[2] = 0.0f;
        choices[i - start] = {};
      }
      sCoords[i - start] = coord[0];
      tCoords[i - start] = coord[1];
      fractions[i - start] = choices[i - start].fraction;
      for (int a = 0; a < 4; ++a) c.value[a] += c.dx[a];
    }
    for (INT group = start; group < end; group += kGroup) {
      const INT at = group - start;
      const unsigned bits = drawnBits >> at & 0xFF;
      if (groups && end - group >= kGroup && bits != 0) {
        // One level pair and the linear filter for every drawn pixel.
        const LevelChoice& one = choices[at + std::countr_zero(bits)];
        bool same = one.filter == GL_LINEAR;
        for (INT k = 0; k < kGroup && same; ++k) {
          const LevelChoice& other = choices[at + k];
          same = (bits >> k & 1) == 0 || (other.first == one.first && other.second == one.second &&
                                          other.filter == GL_LINEAR);
        }
        if (same) {
          sampleGroup<F>(s, one, fractions + at, sCoords + at, tCoords + at, bits, texels + 4 * group);
          continue;
        }
      }
      for (INT i = group; i < std::min(end, group + kGroup); ++i) {
        if (drawn(f, i)) sampleAt(i, coords[i - start], choices[i - start]);
      }
    }
  }
}

template <int N>
void sampleSpan(DsmFragment* fragment) {
  SpanStart start;
  if (!startSpan(fragment, N, start)) return;
  switch (flavorOf(start.sampler)) {
    case Flavor::Rgba8:
      sampleSpanOf<N, Flavor::Rgba8>(*fragment, start);
      break;
    case Flavor::Rgb8:
      sampleSpanOf<N, Flavor::Rgb8>(*fragment, start);
      break;
    case Flavor::General:
      sampleSpanOf<N, Flavor::General>(*fragment, start);
      break;
  }
}

// The point lookup of a dimension: level 0 through the magnification
// filter (a point's, a bitmap's and a pixel rectangle's fragments have
// rho 1, so lambda 0).
template <int N>
void samplePoint(DsmFragment* fragment) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (fragment == nullptr || record == nullptr || record->texelColor == nullptr) return;
  float* out = record->texelColor;
  Sampler s;
  if (fragment->texCoords == nullptr || !makeSampler(record, N, s)) {
    std::fill_n(out, 4, 1.0f);
    return;
  }
  s.postfilter = false;
  const SpanCoords c = spanCoords(*spanRecord(*fragment));
  float coord[3];
  divide(c.value, coord);
  float x[3];
  wrapAt<N>(s, 0, coord, x);
  float sample[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  fetchTexel<N>(s, 0, x, coord[2], s.magFilter == GL_NEAREST ? GLenum{GL_NEAREST} : GLenum{GL_LINEAR}, sample);
  store(s, sample, out);
}

}  // namespace

void _qlTalvorDSM_textureSpanSimple(DsmFragment* fragment) {
  SpanStart start;
  if (!startSpan(fragment, 2, start)) return;
  const DsmFragment& f = *fragment;
  float* texels = start.texels;
  const INT length = start.length;
  const Sampler& s = start.sampler;
  const Level& l = s.levels[0];
  const DsmTexCoordSpan& span = *spanRecord(f);
  float S = span.coords[0].value;
  float T = span.coords[1].value;
  float Q = span.coords[3].value;
  const float dS = span.coords[0].dx;
  const float dT = span.coords[1].dx;
  const float dQ = span.coords[3].dx;
  const INT wMask = l.size[0] - 1;
  const INT hMask = l.size[1] - 1;
  const float fw = l.fsize[0];
  const float fh = l.fsize[1];
  const bool opaque = s.layout->kind == TexelKind::Rgb;
  // Q keeps its sign across the span: no pixel needs the small-Q test.
  const bool oneSign = Q * (Q + static_cast<float>(length - 1) * dQ) > 0.0f;
  for (INT i = 0; i < length; ++i) {
    if (drawn(f, i)) {
      float sv = 1.0f;
      float tv = 1.0f;
      if (oneSign || std::fabs(Q) > kSmallQ) {
        const float w = 1.0f / Q;
        sv = S * w;
        tv = T * w;
      }
      const INT u = repeatIndex(fw * sv, wMask);
      const INT v = repeatIndex(fh * tv, hMask);
      const BYTE* p = l.origin + std::int64_t{v} * l.rowBytes + std::int64_t{u} * 4;
      float* e = texels + 4 * i;
      e[0] = static_cast<float>(p[0]) * k8;
      e[1] = static_cast<float>(p[1]) * k8;
      e[2] = static_cast<float>(p[2]) * k8;
      e[3] = opaque ? 1.0f : static_cast<float>(p[3]) * k8;
    }
    S += dS;
    T += dT;
    Q += dQ;
  }
}

void _qlTalvorDSM_textureSpan1D(DsmFragment* fragment) {
  if (fragment != nullptr && fragment->texCoords != nullptr) {
    DsmTexCoordSpan& span = *spanRecord(*fragment);
    span.coords[1].dx = 0.0f;
    span.coords[1].dy = 0.0f;
  }
  sampleSpan<1>(fragment);
}

void _qlTalvorDSM_textureSpan2D(DsmFragment* fragment) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr && (record->remf & REMF_TEXTURE_SIMPLE) != 0 && record->currentTexture != nullptr) {
    const DWORD code = dsmTexelCode(record->currentTexture);
    if (code == DSM_TEXEL_RGBA || code == DSM_TEXEL_RGB) {
      _qlTalvorDSM_textureSpanSimple(fragment);
      return;
    }
  }
  sampleSpan<2>(fragment);
}

void _qlTalvorDSM_textureSpan3D(DsmFragment* fragment) { sampleSpan<3>(fragment); }

void _qlTalvorDSM_sampleTexture1D(DsmFragment* fragment) { samplePoint<1>(fragment); }
void _qlTalvorDSM_sampleTexture2D(DsmFragment* fragment) { samplePoint<2>(fragment); }
void _qlTalvorDSM_sampleTexture3D(DsmFragment* fragment) { samplePoint<3>(fragment); }
