// How the state setters read the values they are given: integer colour
// components, and signs decided on IEEE bit patterns.
#pragma once

#include <bit>
#include <cstdint>

#include "gl/gl.h"

// An integer colour component: (2c + 1) / (2^32 - 1), so that the largest
// integer gives 1.0 and the smallest -1.0; formed in double, rounded once.
inline GLfloat _qlOgl_colorFromInt(GLint c) {
  return static_cast<GLfloat>((2.0 * static_cast<double>(c) + 1.0) / 4294967295.0);
}

// Whether a value's bit pattern is that of a negative number other than -0
// (a negative NaN included).
inline bool _qlOgl_negativeBits(GLfloat value) { return std::bit_cast<std::uint32_t>(value) > 0x80000000u; }

// Whether a value lies in 0 to 128 on its bit pattern (a shininess, a spot
// exponent): -0 passes; every negative value, every NaN and +infinity fail.
inline bool _qlOgl_withinExponentRange(GLfloat value) {
  return !_qlOgl_negativeBits(value) && std::bit_cast<std::int32_t>(value) <= 0x43000000;  // 128.0
}
