// The one float-to-integer conversion of the driver set: truncation toward
// zero, saturated at the 32-bit range; NaN gives 0.
#pragma once

#include <cstdint>
#include <limits>

constexpr std::int32_t qlSaturatingInt32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

static_assert(qlSaturatingInt32(-2.75) == -2);
static_assert(qlSaturatingInt32(1e20) == 2147483647);
static_assert(qlSaturatingInt32(-1e20) == -2147483647 - 1);

// The same for the unsigned 32-bit range: negative values give 0.
constexpr std::uint32_t qlSaturatingUint32(double value) {
  if (value != value || value <= 0.0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

static_assert(qlSaturatingUint32(2.9) == 2);
static_assert(qlSaturatingUint32(-0.5) == 0);
static_assert(qlSaturatingUint32(1e20) == 4294967295u);

// The same for the signed 64-bit range: 2^63 and beyond saturate.
constexpr std::int64_t qlSaturatingInt64(double value) {
  if (value != value) return 0;
  if (value >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

static_assert(qlSaturatingInt64(4294967301.9) == 4294967301);
static_assert(qlSaturatingInt64(1e300) == std::numeric_limits<std::int64_t>::max());
static_assert(qlSaturatingInt64(-1e300) == std::numeric_limits<std::int64_t>::min());
