// Clamps of GL values taken on their IEEE bit patterns, as colours, clear
// values and references are clamped: no floating-point compare, so that
// -0 stays -0 and a NaN goes to the end its sign bit names.
#pragma once

#include <bit>
#include <cstdint>

#include "gl/gl.h"

// To [0, 1]: a pattern above 0x80000000 read as unsigned (a negative value
// other than -0, a negative NaN) gives 0; otherwise a pattern above
// 0x3F800000 read as signed (above 1, +infinity, a positive NaN) gives 1.
inline GLfloat _qlOgl_clampUnit(GLfloat value) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if (bits > 0x80000000u) return 0.0f;
  if (static_cast<std::int32_t>(bits) > 0x3F800000) return 1.0f;
  return value;
}

// To [-1, 1]: a pattern above 0xBF800000 read as unsigned (below -1,
// -infinity, a negative NaN) gives -1; otherwise a pattern above 0x3F800000
// read as signed gives 1.
inline GLfloat _qlOgl_clampSignedUnit(GLfloat value) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if (bits > 0xBF800000u) return -1.0f;
  if (static_cast<std::int32_t>(bits) > 0x3F800000) return 1.0f;
  return value;
}
