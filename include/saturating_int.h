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
