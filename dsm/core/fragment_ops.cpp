// The software fragment operations (see fragment_ops.h).
#include "core/fragment_ops.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/dsm_current.h"
#include "core/selection_words.h"
#include "saturating_int.h"

namespace {

// Takes one software fragment through fog, coverage, tests, blending, dithering, logical
// operations and the masked frame-buffer write. Colours are floats in channel units (0 to 255 for
// an 8-bit channel) in fragment.color until dsmFragmentDither turns them into the integers of
// fragment.channels, so fog, coverage and blending belong before that step, the logical operation
// and the write after it. The tests leave their verdict in fragment.flags and discard nothing
// themselves. A PixelLayout tells the shared blend and logic-op code where the channels lie.
// dsmRunFragmentOps chains the colour stages over the colour buffers.
constexpr std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
constexpr std::int32_t signedBitsOf(float value) { return std::bit_cast<std::int32_t>(value); }

// e^x for the small negative x of the fog table, in double.
constexpr double expSeries(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int n = 1; n < 40; ++n) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

// Entry k is 4095 * 2^(-k/255), so the table spans one halving, from 4095 to 2047.5. Larger
// exponents need no entries: dsmFragmentFogFactor shifts the looked-up value right once per whole
// unit.
constexpr std::array<float, 256> makeFogExpTable() {
  constexpr double kLn2 = 0.693147180559945309417232121458;
  std::array<float, 256> table{};
  for (int k = 0; k < 256; ++k) table[k] = static_cast<float>(4095.0 * expSeries(-kLn2 * k / 255.0));
  return table;
}

constexpr std::array<float, 256> kFogExpTable = makeFogExpTable();
static_assert(kFogExpTable[0] == 4095.0f);
static_assert(kFogExpTable[255] == 2047.5f);

constexpr float kOne4095 = 1.0f / 4095.0f;
static_assert(bitsOf(kOne4095) == 0x39800801);

int toInt(float value) { return qlSaturatingInt32(value); }

// 1.0 above 1.0, 0 below 0 (both on the bit pattern).
float clampUnit(float f) {
  // Patterns above 0x80000000 are the negative numbers; -0.0 is exactly 0x80000000 and passes
  // through unchanged. The signed comparison below orders non-negative floats like their values
  // and also sends a NaN without the sign bit to 1.0.
  if (bitsOf(f) > 0x80000000u) return 0.0f;
  if (signedBitsOf(f) > signedBitsOf(1.0f)) return 1.0f;
  return f;
}

// ---------------------------------------------------------------------------
// Pixel layouts.

enum Channel { R, G, B, A };

// A layout's pixel: its width in bytes, and per channel the shift, the
// largest value (0: the layout has no such channel) and what blending
// normalises the channel by. An index layout keeps its index in R.
struct PixelLayout {
  int bytes;
  DWORD shift[4];
  DWORD max[4];
  // Set for alpha even in the fixed layouts whose max[A] is 0: the fragment still has a source
  // alpha, which the blend factors need on a 0 to 1 scale.
  float norm[4];
  bool floatClamp;  // the generic layout clamps by comparing floats
};

constexpr float k255 = 1.0f / 255.0f;
constexpr float k15 = 1.0f / 15.0f;
constexpr float k7 = 1.0f / 7.0f;
constexpr float k3 = 1.0f / 3.0f;
static_assert(bitsOf(k255) == 0x3B808081 && bitsOf(k15) == 0x3D888889);
static_assert(bitsOf(k7) == 0x3E124925 && bitsOf(k3) == 0x3EAAAAAB);

// Indexed by the DSM_LAYOUT_* codes 0 to 7, so the rows must keep that order. The index rows have
// no normalisers because they have no blend member.
constexpr PixelLayout kLayouts[] = {
    {4, {16, 8, 0, 24}, {0xFF, 0xFF, 0xFF, 0xFF}, {k255, k255, k255, k255}, false},  // 8888
    {2, {8, 4, 0, 12}, {0xF, 0xF, 0xF, 0xF}, {k15, k15, k15, k15}, false},           // 4444
    {4, {16, 8, 0, 0}, {0xFF, 0xFF, 0xFF, 0}, {k255, k255, k255, k255}, false},      // 888
    {2, {8, 4, 0, 0}, {0xF, 0xF, 0xF, 0}, {k15, k15, k15, k15}, false},              // 444
    {1, {5, 2, 0, 0}, {7, 7, 3, 0}, {k7, k7, k3, k7}, false},                        // 332
    {2, {0, 0, 0, 0}, {0xFFF, 0, 0, 0}, {}, false},                                  // 12-bit index
    {1, {0, 0, 0, 0}, {0xFF, 0, 0, 0}, {}, false},                                   // 8-bit index
    {1, {0, 0, 0, 0}, {0xF, 0, 0, 0}, {}, false},                                    // index in bits 3-0
};

// The generic layout, from the surface description (with what blending
// normalises by when asked).
PixelLayout genericLayout(const DsmPrivateContext& record, bool normalised = false) {
  PixelLayout layout{record.pixelBytesFb, {}, {}, {}, true};
  for (int c = 0; c < 4; ++c) {
    const DWORD mask = record.channelMask[c];
    layout.shift[c] = record.channelShift[c];
    // A shift of 32 or more, such as DSM_CHANNEL_ABSENT, marks a missing channel. Its max becomes
    // 0, but norm still comes from the mask so that source alpha is scaled.
    layout.max[c] = record.channelShift[c] >= 32 ? 0 : mask;
    if (normalised) layout.norm[c] = mask != 0 ? 1.0f / static_cast<float>(mask) : 1.0f;
  }
  return layout;
}

// Variable shifts, explicit about counts of 32 or more.
constexpr DWORD shiftRight(DWORD value, DWORD count) { return count >= 32 ? 0 : value >> count; }
// C++ leaves a 32-bit shift by 32 or more undefined, and DSM_CHANNEL_ABSENT is 33.
constexpr DWORD shiftLeft(DWORD value, DWORD count) { return count >= 32 ? 0 : value << count; }

// The pixel the fragment writes.
BYTE* pixelAddress(const DsmPrivateContext& record, const DsmFragment& fragment) {
  // With RMMF_FB_SIMPLE_WRITE, pixel is already the final address; otherwise it is a base, and one
  // offset serves each colour buffer in turn.
  auto* base = static_cast<BYTE*>(fragment.pixel);
  return (record.rmmf & RMMF_FB_SIMPLE_WRITE) != 0 ? base : base + fragment.pixelOffset;
}

DWORD readPixel(const BYTE* at, int bytes) { return dsmLoadPixel(at, bytes); }

void writePixel(BYTE* at, int bytes, DWORD value) { dsmStorePixelBits(at, bytes, value); }

DWORD channelOf(DWORD pixel, const PixelLayout& layout, int c) {
  return shiftRight(pixel, layout.shift[c]) & layout.max[c];
}

// ---------------------------------------------------------------------------
// Blending.

// The four factors (R, G, B, A) of a blend factor, from the normalised
// source and destination; only the factors the GL entry points take reach
// here (any other gives `fallback`).
inline void factorsOf(GLenum factor, const float s[4], const float d[4], float fallback, float out[4]) {
  auto all = [out](float v) { out[R] = out[G] = out[B] = out[A] = v; };
  switch (factor) {
    case GL_ZERO: all(0.0f); return;
    case GL_ONE: all(1.0f); return;
    case GL_SRC_COLOR: for (int c = 0; c < 4; ++c) out[c] = s[c]; return;
    case GL_ONE_MINUS_SRC_COLOR: for (int c = 0; c < 4; ++c) out[c] = 1.0f - s[c]; return;
    case GL_DST_COLOR: for (int c = 0; c < 4; ++c) out[c] = d[c]; return;
    case GL_ONE_MINUS_DST_COLOR: for (int c = 0; c < 4; ++c) out[c] = 1.0f - d[c]; return;
    case GL_SRC_ALPHA: all(s[A]); return;
    case GL_ONE_MINUS_SRC_ALPHA: all(1.0f - s[A]); return;
    case GL_DST_ALPHA: all(d[A]); return;
    case GL_ONE_MINUS_DST_ALPHA: all(1.0f - d[A]); return;
    case GL_SRC_ALPHA_SATURATE:
      // The colours get the smaller of source alpha and the room left in destination alpha; alpha
      // itself gets 1.
      all(s[A] < 1.0f - d[A] ? s[A] : 1.0f - d[A]);
      out[A] = 1.0f;
      return;
    default: all(fallback); return;
  }
}

// The factors are on a 0 to 1 scale, but the result stays in channel units, so the destination
// term is multiplied back by scale. On 8888 with GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA, source
// red 200, alpha 127.5 and stored red 100 give 200 * 0.5 + 100 * 0.5 = 150.
inline void blendWith(const DsmPrivateContext& record, DsmFragment& fragment, const PixelLayout& layout) {
  const DWORD pixel = readPixel(pixelAddress(record, fragment), layout.bytes);
  const bool hasAlpha = layout.max[A] != 0;
  float d[4];
  float s[4];
  float scale[4];
  for (int c = 0; c < 4; ++c) {
    scale[c] = static_cast<float>(layout.max[c]);
    s[c] = fragment.color[c] * layout.norm[c];
    d[c] = static_cast<float>(channelOf(pixel, layout, c)) * layout.norm[c];
  }
  // A surface without alpha counts as opaque, so GL_ONE_MINUS_DST_ALPHA gives 0 there.
  if (!hasAlpha) d[A] = 1.0f;

  float f[4];
  float g[4];
  // Unknown factors become 1 for the source and 0 for the destination, which together leave the
  // colour as it was, apart from the clamp.
  factorsOf(record.blendSrc, s, d, 1.0f, f);
  factorsOf(record.blendDst, s, d, 0.0f, g);
  const int channels = hasAlpha ? 4 : 3;
  for (int c = 0; c < channels; ++c) {
    float v = fragment.color[c] * f[c] + d[c] * g[c] * scale[c];
    // Only the upper end is clamped. The signed bit comparison agrees with the float one for
    // ordinary numbers, as scale is not negative, but replaces a positive NaN by scale where the
    // float form lets it through.
    if (layout.floatClamp ? v > scale[c] : signedBitsOf(v) > signedBitsOf(scale[c])) v = scale[c];
    fragment.color[c] = v;
  }
}

// ---------------------------------------------------------------------------
// Logical operations.

constexpr int logicOp(GLenum op, int s, int d, int m) {
  // Inverting operations are cut back with m, because ~ on an int also sets the bits above the
  // channel: for a 4-bit channel, NAND of 0xC and 0xA is ~0x8 & 0xF = 0x7. The others stay in
  // range if s and d do.
  switch (op) {
    case GL_CLEAR: return 0;
    case GL_AND: return s & d;
    case GL_AND_REVERSE: return s & ~d;
    case GL_COPY: return s;
    case GL_AND_INVERTED: return ~s & d;
    case GL_NOOP: return d;
    case GL_XOR: return s ^ d;
    case GL_OR: return s | d;
    case GL_NOR: return ~(s | d) & m;
    case GL_EQUIV: return ~(s ^ d) & m;
    case GL_INVERT: return ~d & m;
    case GL_OR_REVERSE: return (s | ~d) & m;
    case GL_COPY_INVERTED: return ~s & m;
    case GL_OR_INVERTED: return (~s & m) | d;
    case GL_NAND: return ~(s & d) & m;
    case GL_SET: return m;
    default: return s;
  }
}

// Reads and replaces the integers in fragment.channels, so dsmFragmentDither has to run first.
inline void logicOpWith(const DsmPrivateContext& record, DsmFragment& fragment, const PixelLayout& layout) {
  const DWORD pixel = readPixel(pixelAddress(record, fragment), layout.bytes);
  for (int c = 0; c < 4; ++c) {
    if (layout.max[c] == 0) continue;
    int d = static_cast<int>(channelOf(pixel, layout, c));
    fragment.channels[c] = logicOp(record.logicOp, fragment.channels[c], d, static_cast<int>(layout.max[c]));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Fog, coverage, tests.

void dsmFragmentFogFactor(DsmPrivateContext& record, DsmFragment& fragment) {
  // The factor is 2^-v for GL_EXP and 2^-(v*v) for GL_EXP2, so any density must already be part of
  // v. Other modes take v itself as the factor.
  const float v = fragment.values[DSM_SPAN_FOG];
  float f = record.fogMode == GL_EXP2 ? v * v : v;
  if (record.fogMode == GL_EXP || record.fogMode == GL_EXP2) {
    if (bitsOf(f) > 0x80000000u) f = -f;
    // The whole part c becomes a right shift and the rest selects the table entry. For GL_EXP with
    // v = 3, the entry is 4095, r is 4095 >> 3 = 511, and the factor is 511 / 4095, about 0.125.
    const int c = toInt(f);
    // Beyond 12 the shift would leave nothing of a 12-bit value; leaving early also keeps the
    // shift count below the width of an int.
    if (c > 12) {
      f = 0.0f;
    } else {
      const float d = (f - static_cast<float>(c)) * 255.0f;
      int i = toInt(d);
      // Entry i + 1 is read below, so i must stop at 254.
      if (i > 254) i = 254;
      const float t = d - static_cast<float>(i);
      const int r = toInt(kFogExpTable[i] - t * (kFogExpTable[i] - kFogExpTable[i + 1])) >> c;
      f = static_cast<float>(r) * kOne4095;
    }
  }
  f = clampUnit(f);
  fragment.fogFactor = f;
  if ((record.rmmf & RMMF_COLOR_RGBA) != 0) {
    // The fog colour's share is prepared here, brought to channel units by channelScale; the index
    // form is not scaled.
    for (int c = 0; c < 3; ++c) fragment.fogTerm[c] = (1.0f - f) * record.channelScale[c] * record.fogColor[c];
  } else {
    fragment.fogTerm[0] = (1.0f - f) * record.fogColor[0];
  }
}

// Needs fogFactor and fogTerm from dsmFragmentFogFactor first. Alpha is not fogged. The RGBA
// weights add up to 1, whereas an index gets the term added at full strength and is therefore
// capped.
void dsmFragmentFog(DsmPrivateContext& record, DsmFragment& fragment) {
  if ((record.rmmf & RMMF_COLOR_RGBA) != 0) {
    for (int c = 0; c < 3; ++c) fragment.color[c] = fragment.color[c] * fragment.fogFactor + fragment.fogTerm[c];
  } else {
    float index = fragment.color[0] + fragment.fogTerm[0];
    fragment.color[0] = index > record.channelScale[0] ? record.channelScale[0] : index;
  }
}

// In RGBA, coverage scales alpha. In index mode it replaces the low four bits and the fraction is
// put back: index 37.25 at coverage 0.5 gives 32 + 8 + 0.25 = 40.25.
void dsmFragmentCoverage(DsmPrivateContext& record, DsmFragment& fragment) {
  const float coverage = fragment.values[DSM_SPAN_COVERAGE];
  if ((record.rmmf & RMMF_COLOR_RGBA) != 0) {
    fragment.color[A] *= coverage;
  } else {
    const float index = fragment.color[0];
    const int n = toInt(index);
    fragment.color[0] = static_cast<float>((n & ~0xF) + toInt(coverage * 15.0f + 0.5f)) + (index - static_cast<float>(n));
  }
}

namespace {

// The comparison of a test function: GL_NEVER and unknown functions fail.
constexpr bool passes(GLenum func, DWORD lhs, DWORD rhs) {
  // The operand order matters: the alpha test puts the fragment's value on the left, the stencil
  // test puts the reference there.
  switch (func) {
    case GL_LESS: return lhs < rhs;
    case GL_EQUAL: return lhs == rhs;
    case GL_LEQUAL: return lhs <= rhs;
    case GL_GREATER: return lhs > rhs;
    case GL_NOTEQUAL: return lhs != rhs;
    case GL_GEQUAL: return lhs >= rhs;
    case GL_ALWAYS: return true;
    default: return false;
  }
}

}  // namespace

// Alpha is rounded to an integer, while alphaRef is converted as it stands and so must already be
// in channel units. The old verdict is cleared first, so a reused fragment cannot carry a pass
// over.
void dsmFragmentAlphaTest(DsmPrivateContext& record, DsmFragment& fragment) {
  const DWORD a = static_cast<DWORD>(toInt(fragment.color[A] + 0.5f)) & record.channelMask[A];
  const DWORD ref = static_cast<DWORD>(toInt(record.alphaRef));
  fragment.flags &= ~DSM_FRAGMENT_ALPHA_PASSED;
  if (passes(record.alphaFunc, a, ref)) fragment.flags |= DSM_FRAGMENT_ALPHA_PASSED;
}

// A failure applies stencilFailOp[0] at once. A pass leaves the stencil byte alone, so a further
// operation needs its own call of dsmFragmentStencilOp.
void dsmFragmentStencilTest(DsmPrivateContext& record, DsmFragment& fragment) {
  const DWORD ref = record.stencilRef & record.stencilValueMask;
  const DWORD s = *fragment.stencilPtr & record.stencilValueMask;
  fragment.flags &= ~DSM_FRAGMENT_STENCIL_PASSED;
  if (passes(record.stencilFunc, ref, s)) {
    fragment.flags |= DSM_FRAGMENT_STENCIL_PASSED;
  } else {
    dsmFragmentStencilOp(record, fragment, record.stencilFailOp[0]);
  }
}

void dsmFragmentStencilOp(DsmPrivateContext& record, DsmFragment& fragment, GLenum op) {
  BYTE& stencil = *fragment.stencilPtr;
  const DWORD s = stencil;
  const DWORD w = record.stencilWriteMask & 0xFF;
  const bool masked = (record.rmmf & RMMF_STENCIL_MASK) != 0;
  const DWORD keep = masked ? s & ~w : 0;
  const DWORD write = masked ? w : 0xFF;
  DWORD value;
  switch (op) {
    case GL_ZERO: value = 0; break;
    case GL_INVERT: value = ~s & w; break;
    case GL_REPLACE: value = record.stencilRef & write; break;
    case GL_INCR:
      // The limit is checked on the whole stored byte, not its masked part. Masked with 0x0F, a
      // stored 0x3F below stencilMax gives 0x40 & 0x0F = 0, and the kept bits make the new byte
      // 0x30.
      if (s >= record.stencilMax) return;
      value = (s + 1) & write;
      break;
    case GL_DECR:
      if (s == 0) return;
      value = (s - 1) & write;
      break;
    default: return;
  }
  stencil = static_cast<BYTE>(value | keep);
}

void dsmFragmentDither(DsmPrivateContext& record, DsmFragment& fragment) {
  if ((record.remf & REMF_DITHER) == 0) {
    for (int c = 0; c < 4; ++c) fragment.channels[c] = toInt(fragment.color[c] + 0.5f);
    return;
  }
  // The 4 by 4 matrix repeats over the screen. Colours count in sixteenths, so the entry decides
  // which way a fraction goes: 10.5 becomes 168, and an entry of 7 gives 175 >> 4 = 10, but 8
  // gives 176 >> 4 = 11.
  const int d = record.ditherMatrix[(fragment.y & 3) * 4 + (fragment.x & 3)];
  for (int c = 0; c < 4; ++c) fragment.channels[c] = (toInt(fragment.color[c] * 16.0f + 0.5f) + d) >> 4;
}

// ---------------------------------------------------------------------------
// The layout members.

namespace {

template <DWORD Layout, bool Normalised>
PixelLayout layoutOf(const DsmPrivateContext& record) {
  if constexpr (Layout == DSM_LAYOUT_GENERIC) {
    return genericLayout(record, Normalised);
  } else {
    return kLayouts[Layout];
  }
}

}  // namespace

// Defines one function per row of the header's list, such as dsmBlend8888 from Blend8888. A new
// fixed layout also needs its row in kLayouts.
#define QL_DEFINE_BLEND(layout, member)                                \
  void dsm##member(DsmPrivateContext& record, DsmFragment& fragment) { \
    blendWith(record, fragment, layoutOf<layout, true>(record));             \
  }
QL_BLEND_LAYOUTS(QL_DEFINE_BLEND)
#undef QL_DEFINE_BLEND

#define QL_DEFINE_LOGIC_OP(layout, member)                             \
  void dsm##member(DsmPrivateContext& record, DsmFragment& fragment) { \
    logicOpWith(record, fragment, layoutOf<layout, false>(record));           \
  }
QL_LOGIC_OP_LAYOUTS(QL_DEFINE_LOGIC_OP)
#undef QL_DEFINE_LOGIC_OP

DsmFragmentOp dsmBlendMember(DWORD layout) {
  // The index layouts 5 to 7 are not in the blend list and give null, so callers must check the
  // pointer.
  switch (layout) {
#define QL_MEMBER_CASE(code, member) \
  case code:                         \
    return &dsm##member;
    QL_BLEND_LAYOUTS(QL_MEMBER_CASE)
    default:
      return nullptr;
  }
}

DsmFragmentOp dsmLogicOpMember(DWORD layout) {
  switch (layout) {
    QL_LOGIC_OP_LAYOUTS(QL_MEMBER_CASE)
#undef QL_MEMBER_CASE
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// The generic write, read and stage driver.

void dsmFragmentWriteMasked(DsmPrivateContext& record, DsmFragment& fragment) {
  const PixelLayout layout = genericLayout(record);
  if (layout.bytes != 1 && layout.bytes != 2 && layout.bytes != 4) return;
  if (record.channelShift[A] >= 32) fragment.channels[A] = 0;
  BYTE* at = pixelAddress(record, fragment);
  // The mask is laid out like the pixel, and bits outside it keep their old value. With mask
  // 0x00FF0000, stored 0x11223344 and red 0xAA at shift 16, the result is 0x11AA3344.
  const DWORD w = record.colorWriteMask;
  DWORD value = ~w & readPixel(at, layout.bytes);
  for (int c = 0; c < 4; ++c) {
    const DWORD shift = layout.shift[c];
    value |= shiftLeft(shiftRight(w, shift) & static_cast<DWORD>(fragment.channels[c]) & layout.max[c], shift);
  }
  writePixel(at, layout.bytes, value);
}

// Delivers colours from 0 to 1, not the channel units that blending and dithering work in.
void dsmFragmentReadDest(DsmPrivateContext& record, DsmFragment& fragment) {
  const PixelLayout layout = genericLayout(record);
  if (layout.bytes != 1 && layout.bytes != 2 && layout.bytes != 4) return;
  const DWORD pixel = readPixel(pixelAddress(record, fragment), layout.bytes);
  for (int c = 0; c < 4; ++c) {
    if (layout.max[c] == 0) {
      // A surface without the channel reads it as full.
      fragment.color[c] = 1.0f;
      continue;
    }
    fragment.color[c] = static_cast<float>(channelOf(pixel, layout, c)) * (1.0f / static_cast<float>(layout.max[c]));
  }
}

void dsmRunFragmentOps(DsmPrivateContext& record, bool single) {
  DsmFragment& fragment = record.fragment;
  // Writes to the address already in fragment.pixel, without blending or a logical operation.
  if (single) {
    dsmFragmentDither(record, fragment);
    dsmFragmentWriteMasked(record, fragment);
    return;
  }
  float kept[4];
  // Blending replaces fragment.color by a result that depends on one buffer's pixel, so each
  // buffer must start again from the saved source colour.
  std::memcpy(kept, fragment.color, sizeof kept);
  const DWORD count = record.colorBufferCount < 4 ? record.colorBufferCount : 4;
  for (DWORD k = count; k-- > 0;) {
    fragment.pixel = record.colorBuffers[k];
    if ((record.remf & REMF_BLEND) != 0) {
      std::memcpy(fragment.color, kept, sizeof kept);
      dsmBlendGeneric(record, fragment);
    }
    // Refills fragment.channels for each buffer, which also removes the previous buffer's logic-op
    // result.
    dsmFragmentDither(record, fragment);
    if ((record.remf & REMF_COLOR_LOGIC_OP) != 0) dsmLogicOpGeneric(record, fragment);
    dsmFragmentWriteMasked(record, fragment);
  }
}

// ---------------------------------------------------------------------------
// The module's names.

#define QL_ON_CURRENT(call)                                      \
  do {                                                           \
    DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();   \
    if (record != nullptr && fragment != nullptr) call;          \
  } while (false)

// Like the wrappers below, returns silently when no context is current or the fragment pointer is
// null.
void _qlTalvorDSM_fragmentFogFactor(DsmFragment* fragment) { QL_ON_CURRENT(dsmFragmentFogFactor(*record, *fragment)); }
void _qlTalvorDSM_fragmentFog(DsmFragment* fragment) { QL_ON_CURRENT(dsmFragmentFog(*record, *fragment)); }
void _qlTalvorDSM_fragmentCoverage(DsmFragment* fragment) { QL_ON_CURRENT(dsmFragmentCoverage(*record, *fragment)); }
void _qlTalvorDSM_fragmentAlphaTest(DsmFragment* fragment) { QL_ON_CURRENT(dsmFragmentAlphaTest(*record, *fragment)); }
void _qlTalvorDSM_fragmentStencilTest(DsmFragment* fragment) {
  QL_ON_CURRENT(dsmFragmentStencilTest(*record, *fragment));
}
void _qlTalvorDSM_fragmentStencilOp(DsmFragment* fragment, GLenum op) {
  QL_ON_CURRENT(dsmFragmentStencilOp(*record, *fragment, op));
}
void _qlTalvorDSM_fragmentDither(DsmFragment* fragment) { QL_ON_CURRENT(dsmFragmentDither(*record, *fragment)); }
void _qlTalvorDSM_fragmentWriteMasked(DsmFragment* fragment) {
  QL_ON_CURRENT(dsmFragmentWriteMasked(*record, *fragment));
}
void _qlTalvorDSM_fragmentReadDest(DsmFragment* fragment) { QL_ON_CURRENT(dsmFragmentReadDest(*record, *fragment)); }
void _qlTalvorDSM_blend8888(DsmFragment* fragment) { QL_ON_CURRENT(dsmBlend8888(*record, *fragment)); }
void _qlTalvorDSM_blend4444(DsmFragment* fragment) { QL_ON_CURRENT(dsmBlend4444(*record, *fragment)); }
void _qlTalvorDSM_blend888(DsmFragment* fragment) { QL_ON_CURRENT(dsmBlend888(*record, *fragment)); }
void _qlTalvorDSM_blend444(DsmFragment* fragment) { QL_ON_CURRENT(dsmBlend444(*record, *fragment)); }
void _qlTalvorDSM_blend332(DsmFragment* fragment) { QL_ON_CURRENT(dsmBlend332(*record, *fragment)); }
void _qlTalvorDSM_blendGeneric(DsmFragment* fragment) { QL_ON_CURRENT(dsmBlendGeneric(*record, *fragment)); }
void _qlTalvorDSM_logicOp8888(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOp8888(*record, *fragment)); }
void _qlTalvorDSM_logicOp4444(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOp4444(*record, *fragment)); }
void _qlTalvorDSM_logicOp888(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOp888(*record, *fragment)); }
void _qlTalvorDSM_logicOp444(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOp444(*record, *fragment)); }
void _qlTalvorDSM_logicOp332(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOp332(*record, *fragment)); }
void _qlTalvorDSM_logicOpIndex12(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOpIndex12(*record, *fragment)); }
void _qlTalvorDSM_logicOpIndex8(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOpIndex8(*record, *fragment)); }
void _qlTalvorDSM_logicOpIndex4(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOpIndex4(*record, *fragment)); }
void _qlTalvorDSM_logicOpGeneric(DsmFragment* fragment) { QL_ON_CURRENT(dsmLogicOpGeneric(*record, *fragment)); }

// Uses the fragment inside the record, so its colour, coordinates and offset must be filled in
// beforehand, and in single mode its pixel address too.
void _qlTalvorDSM_runFragmentOps(INT single) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) dsmRunFragmentOps(*record, single != 0);
}
