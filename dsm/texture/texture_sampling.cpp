// The software texture samplers' shared steps (see texture_sampling.h).
#include "texture/texture_sampling.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "saturating_int.h"

INT _qlTalvorDSM_floor(float x) { return qlSaturatingInt32(std::floor(static_cast<double>(x))); }

float _qlTalvorDSM_clampFloat(float low, float high, float x) {
  if (!(x >= low)) return low;  // NaN too
  return x > high ? high : x;
}

float _qlTalvorDSM_wrapCoordinate(GLenum mode, float x, float low, float high) {
  if (mode != GL_REPEAT) return _qlTalvorDSM_clampFloat(low, high, x);
  if (!std::isfinite(x)) return 0.0f;
  const float fraction = x - std::floor(x);
  // A tiny negative x rounds x - floor(x) up to 1.0: that is the texel at 0.
  return fraction < 1.0f ? fraction : 0.0f;
}

INT _qlTalvorDSM_roundLog2(float rho) {
  if (!(rho > 0.0f)) return 0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(rho);
  const INT exponent = static_cast<INT>(bits >> 23 & 0xFF) - 127;
  return exponent + ((bits & 0x7FFFFF) >= 0x3504F3 ? 1 : 0);
}
