// The outcodes of a vertex from its clip coordinates: against the view
// volume (homogeneous, or at w = 1 by comparing bit patterns) and against the
// enabled user clip planes. The first stage classifies every vertex with
// them, and the clipper the vertices it makes.
#pragma once

#include <bit>
#include <cstdint>

#include "icd/ogl_context.h"
#include "icd/pcm_vertex.h"
#include "pipeline/pcm_lanes.h"

namespace pcm_codes {

inline constexpr std::int32_t kOnePattern = 0x3f800000;           // 1.0f
inline constexpr std::uint32_t kMinusOnePattern = 0xbf800000u;    // -1.0f

// The bits of one coordinate: below gives bit 2k, above bit 2k + 1.
[[gnu::always_inline]] inline DWORD coordinateCodes(int k, bool below, bool above) {
  return (below ? PCM_CLIP_LEFT << (2 * k) : 0u) | (above ? PCM_CLIP_RIGHT << (2 * k) : 0u);
}

// The view-volume outcodes against the clip w. Written without branches, so
// that a loop over a group of vertices compiles to vector instructions. A
// coordinate or w that is not a number lies beyond the upper plane, as a
// coordinate that is not a number does at w = 1: such a vertex is outside
// whether its batch was transformed with w computed or w = 1 assumed.
[[gnu::always_inline]] inline DWORD codesAgainstW(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  return coordinateCodes(0, x < -w, !(x <= w)) | coordinateCodes(1, y < -w, !(y <= w)) |
         coordinateCodes(2, z < -w, !(z <= w));
}
inline DWORD codesAgainstW(const GLfloat* c) { return codesAgainstW(c[0], c[1], c[2], c[3]); }

// The outcodes at w = 1. The tests against +1 read the patterns as signed
// integers (above the pattern of 1.0 is above 1.0 for every number), and
// what is not a number, of either sign, lies beyond the upper plane too (a
// negative one reads as a negative integer); those against -1 compare
// floats, or (BitsBelow) read the patterns as unsigned integers, above the
// pattern of -1.0 being below -1.0.
template <bool BitsBelow>
[[gnu::always_inline]] inline DWORD codesAtUnitW(int k, GLfloat value) {
  const bool above = std::bit_cast<std::int32_t>(value) > kOnePattern || value != value;
  if constexpr (BitsBelow) {
    return coordinateCodes(k, std::bit_cast<std::uint32_t>(value) > kMinusOnePattern, above);
  } else {
    return coordinateCodes(k, value < -1.0f, above);
  }
}
template <bool BitsBelow>
[[gnu::always_inline]] inline DWORD codesAtUnitW(GLfloat x, GLfloat y, GLfloat z) {
  return codesAtUnitW<BitsBelow>(0, x) | codesAtUnitW<BitsBelow>(1, y) | codesAtUnitW<BitsBelow>(2, z);
}
template <bool BitsBelow>
inline DWORD codesAtUnitW(const GLfloat* c) {
  return codesAtUnitW<BitsBelow>(c[0], c[1], c[2]);
}

// The same tests over a group's lanes, each lane's codes in its element.
using CodeGroup = PcmMaskGroup;
using FloatGroup = PcmFloatGroup;

[[gnu::always_inline]] inline CodeGroup coordinateCodes(int k, const CodeGroup& below, const CodeGroup& above) {
  return (below & static_cast<std::int32_t>(PCM_CLIP_LEFT << (2 * k))) |
         (above & static_cast<std::int32_t>(PCM_CLIP_RIGHT << (2 * k)));
}

[[gnu::always_inline]] inline CodeGroup codesAgainstW(const FloatGroup& x, const FloatGroup& y, const FloatGroup& z,
                                                     const FloatGroup& w) {
  const FloatGroup minusW = -w;
  return coordinateCodes(0, x < minusW, ~(x <= w)) | coordinateCodes(1, y < minusW, ~(y <= w)) |
         coordinateCodes(2, z < minusW, ~(z <= w));
}

template <bool BitsBelow>
[[gnu::always_inline]] inline CodeGroup codesAtUnitW(int k, const FloatGroup& value) {
  const CodeGroup bits = reinterpret_cast<CodeGroup>(value);
  const CodeGroup above = (bits > kOnePattern) | (value != value);
  if constexpr (BitsBelow) {
    using UnsignedGroup = std::uint32_t __attribute__((vector_size(sizeof(std::uint32_t) * kPcmLanes)));
    const CodeGroup below = reinterpret_cast<UnsignedGroup>(bits) > kMinusOnePattern;
    return coordinateCodes(k, below, above);
  } else {
    return coordinateCodes(k, value < -1.0f, above);
  }
}

template <bool BitsBelow>
[[gnu::always_inline]] inline CodeGroup codesAtUnitW(const FloatGroup& x, const FloatGroup& y, const FloatGroup& z) {
  return codesAtUnitW<BitsBelow>(0, x) | codesAtUnitW<BitsBelow>(1, y) | codesAtUnitW<BitsBelow>(2, z);
}

// The user-plane outcodes of the enabled planes; a value that is not a
// number counts as outside.
[[gnu::always_inline]] inline DWORD planeCodes(const OglContext* ogl, const GLfloat* c) {
  DWORD codes = 0;
  for (DWORD j = 0, enabled = ogl->enabledClipPlanes; enabled != 0; ++j, enabled >>= 1) {
    if ((enabled & 1) == 0) continue;
    const GLfloat* plane = ogl->clipSpacePlanes[j];
    const double value = static_cast<double>(plane[0]) * c[0] + static_cast<double>(plane[1]) * c[1] +
                         static_cast<double>(plane[2]) * c[2] + static_cast<double>(plane[3]) * c[3];
    if (!(value >= 0.0)) codes |= DWORD{1} << (PCM_CLIP_USER_SHIFT + j);
  }
  return codes;
}

}  // namespace pcm_codes
