// The derivations of the validation pass, each on one dirty group: what the
// stages and the device module read is recomputed from the GL state, and
// what changed is reported.
#pragma once

#include <bit>
#include <cstdint>

#include "icd/icd_context.h"

// The fog scale of the exponential modes: density times these.
inline constexpr float PCM_FOG_EXP_FACTOR = 1.442695f;
inline constexpr float PCM_FOG_EXP2_FACTOR = 1.2011224f;  // the square root of the other

// The bits of a float but its sign, and the bits of 1.0f.
inline constexpr std::uint32_t PCM_SIGNLESS_BITS = 0x7FFFFFFFu;
inline constexpr std::uint32_t PCM_ONE_BITS = 0x3F800000u;

// The word with the bits set (on) or cleared.
inline constexpr DWORD _qlPcm_with(DWORD word, DWORD bits, bool on) { return on ? word | bits : word & ~bits; }
// A result computed in double precision, stored.
inline constexpr float _qlPcm_single(double value) { return static_cast<float>(value); }
// Not zero in any bit but the sign.
inline constexpr bool _qlPcm_nonZero(float value) {
  return (std::bit_cast<std::uint32_t>(value) & PCM_SIGNLESS_BITS) != 0;
}

// dirtyPrimitive -> primitiveState, the fog scale, colour material, arrays.
void _qlPcm_derivePrimitiveState(IcdContext* context);
// dirtyTransform -> transformFlags, the viewport and device matrices.
void _qlPcm_deriveTransform(IcdContext* context);
// dirtyEnables -> features.
void _qlPcm_deriveEnables(IcdContext* context);
// dirtyTexture -> texGenModes, texture completeness and loading.
void _qlPcm_deriveTextureState(IcdContext* context);
// dirtyLightFlags -> lightingState and the light masks.
void _qlPcm_deriveLightMasks(IcdContext* context);
// dirtySetup and deferredSetup -> the lighting space, the eye and normal
// matrices, the viewer and lights in the lighting space, the clip planes.
void _qlPcm_deriveSetup(IcdContext* context);
