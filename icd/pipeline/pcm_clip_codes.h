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

// The view-volume outcodes against the clip w.
inline DWORD codesAgainstW(const GLfloat* c) {
  const GLfloat w = c[3];
  DWORD codes = 0;
  if (c[0] < -w) codes |= PCM_CLIP_LEFT;
  if (c[0] > w) codes |= PCM_CLIP_RIGHT;
  if (c[1] < -w) codes |= PCM_CLIP_BOTTOM;
  if (c[1] > w) codes |= PCM_CLIP_TOP;
  if (c[2] < -w) codes |= PCM_CLIP_NEAR;
  if (c[2] > w) codes |= PCM_CLIP_FAR;
  return codes;
}

// The outcodes at w = 1. The tests against +1 read the patterns as signed
// integers (above the pattern of 1.0 is above 1.0 for every number); those
// against -1 compare floats, or (BitsBelow) read the patterns as unsigned
// integers, above the pattern of -1.0 being below -1.0.
template <bool BitsBelow>
inline DWORD codesAtUnitW(const GLfloat* c) {
  DWORD codes = 0;
  for (int k = 0; k < 3; ++k) {
    const DWORD below = PCM_CLIP_LEFT << (2 * k);
    const DWORD above = PCM_CLIP_RIGHT << (2 * k);
    if (std::bit_cast<std::int32_t>(c[k]) > kOnePattern) codes |= above;
    if constexpr (BitsBelow) {
      if (std::bit_cast<std::uint32_t>(c[k]) > kMinusOnePattern) codes |= below;
    } else {
      if (c[k] < -1.0f) codes |= below;
    }
  }
  return codes;
}

// The view-volume outcodes of codesAgainstW and codesAtUnitW with the three
// coordinates compared at once; the same tests, so the same codes.
using PcmInt4 = std::int32_t __attribute__((vector_size(16)));
using PcmUint4 = std::uint32_t __attribute__((vector_size(16)));

// The codes of the lanes whose masks are set: lane k below gives bit 2k,
// above bit 2k + 1 (lane 3 is ignored).
[[gnu::always_inline]] inline DWORD codesOfMasks(PcmInt4 below, PcmInt4 above) {
  const PcmInt4 bits = (below & PcmInt4{0x1, 0x4, 0x10, 0}) | (above & PcmInt4{0x2, 0x8, 0x20, 0});
  return static_cast<DWORD>(bits[0] | bits[1] | bits[2]);
}

[[gnu::always_inline]] inline DWORD codesAgainstW4(PcmFloatQuad v) {
  const GLfloat w = v[3];
  const PcmFloatQuad high = {w, w, w, w};
  const PcmFloatQuad low = {-w, -w, -w, -w};
  return codesOfMasks(v < low, v > high);
}

template <bool BitsBelow>
[[gnu::always_inline]] inline DWORD codesAtUnitW4(PcmFloatQuad v) {
  const PcmInt4 bits = std::bit_cast<PcmInt4>(v);
  const PcmInt4 above = bits > PcmInt4{kOnePattern, kOnePattern, kOnePattern, kOnePattern};
  if constexpr (BitsBelow) {
    const PcmUint4 unsignedBits = std::bit_cast<PcmUint4>(v);
    const PcmInt4 below = unsignedBits > PcmUint4{kMinusOnePattern, kMinusOnePattern, kMinusOnePattern, kMinusOnePattern};
    return codesOfMasks(below, above);
  } else {
    return codesOfMasks(v < PcmFloatQuad{-1.0f, -1.0f, -1.0f, -1.0f}, above);
  }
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
