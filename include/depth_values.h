// The depth buffer's values as GL 1.1 converts them. The buffer holds a
// value k of 24 bits standing for k / (2^24 - 1) (GL 1.1 2.10.1). A window
// z in [0, 1] (a fragment's, the raster position's, glClearDepth's) is
// stored as the nearest k; a client's depth component becomes a value in
// [0, 1] by GL's rule for its type (GL 1.1 table 2.6), clamped, and then
// the nearest k (3.6.3); k goes back to the client as k / (2^24 - 1),
// converted to the client's type by GL's rule for that type (4.3.2: the
// nearest of (2^b - 1) f unsigned, of ((2^b - 1) f - 1) / 2 signed, the
// nearest float). So 1.0 reads back as 1.0 and all ones, and whatever a
// read gives back, a draw of it puts back. The kernel's pixel converters
// and the device module's software read follow these rules.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

inline constexpr std::uint32_t kQlDepthMax = 0xFFFFFF;

// The nearest k of a window z for a buffer whose largest value is `max`
// (values outside [0, 1] clamped, NaN 0).
constexpr std::uint32_t qlDepthOfWindowZ(double z, std::uint32_t max = kQlDepthMax) {
  if (!(z > 0.0)) return 0;
  if (z >= 1.0) return max;
  return static_cast<std::uint32_t>(z * max + 0.5);
}

// The depth word of the buffer's planes and the device's depth registers:
// k in bits 31-8.
constexpr std::uint32_t qlDepthWordOfWindowZ(double z, std::uint32_t max = kQlDepthMax) {
  return qlDepthOfWindowZ(z, max) << 8;
}

// k scaled and biased as the pixel transfer does a depth value (GL 1.1
// 3.6.3, 4.3.2), then the buffer's nearest value.
constexpr std::uint32_t qlDepthScaledBiased(std::uint32_t k, double scale, double bias) {
  return qlDepthOfWindowZ(k / static_cast<double>(kQlDepthMax) * scale + bias);
}

// The k of a client depth component of type T.
template <typename T>
constexpr std::uint32_t qlDepthFromClient(T c) {
  if constexpr (std::is_floating_point_v<T>) {
    return qlDepthOfWindowZ(static_cast<double>(c));
  } else {
    // c / (2^b - 1), or (2c + 1) / (2^b - 1) for a signed type: the
    // nearest k of n / full.
    constexpr std::uint64_t full = std::numeric_limits<std::make_unsigned_t<T>>::max();
    std::uint64_t n = 0;
    if constexpr (std::is_signed_v<T>) {
      if (c < 0) return 0;
      n = 2 * static_cast<std::uint64_t>(c) + 1;
    } else {
      n = c;
    }
    return static_cast<std::uint32_t>((2 * n * kQlDepthMax + full) / (2 * full));
  }
}

// A value k (at most 2^24 - 1) as a client depth component of type T.
template <typename T>
constexpr T qlDepthToClient(std::uint32_t k) {
  if constexpr (std::is_floating_point_v<T>) {
    // Both exact in a float: one correctly rounded division.
    return static_cast<T>(static_cast<float>(k) / static_cast<float>(kQlDepthMax));
  } else {
    constexpr std::uint64_t full = std::numeric_limits<std::make_unsigned_t<T>>::max();
    if constexpr (std::is_signed_v<T>) {
      // ((2^b - 1) f - 1) / 2 to the nearest, a half up: the floor of
      // (2^b - 1) f / 2.
      return static_cast<T>(k * full / (2 * kQlDepthMax));
    } else {
      return static_cast<T>((2 * k * full + kQlDepthMax) / (2 * kQlDepthMax));
    }
  }
}

static_assert(qlDepthWordOfWindowZ(0.5) == 0x80000000u);
static_assert(qlDepthToClient<std::uint32_t>(kQlDepthMax) == 0xFFFFFFFFu);
static_assert(qlDepthToClient<std::int32_t>(kQlDepthMax) == 0x7FFFFFFF);
static_assert(qlDepthToClient<std::int8_t>(kQlDepthMax) == 127);
static_assert(qlDepthToClient<float>(kQlDepthMax) == 1.0f);
static_assert(qlDepthFromClient<std::int16_t>(32767) == kQlDepthMax);
static_assert(qlDepthFromClient<std::uint32_t>(0xFFFFFFFFu) == kQlDepthMax);
