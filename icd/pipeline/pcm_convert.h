// The conversions of vertex attributes to floats, by argument type: the one
// table that the immediate entries, the array fills and the vertex-block
// replay share.
//
// Colour and normal components of signed types map c to (2c + 1) times K,
// the single-precision constant nearest 1/255, 1/65535 or exactly 2^-32 for
// 8, 16 and 32 bits; unsigned bytes come from a table of i/255, unsigned
// shorts and ints are c times K16 and K32. The products are exact in double
// (K32 is a power of two, and 2c + 1 or c times K8 or K16 needs at most 41
// significant bits), so each result is rounded once. Nothing is clamped:
// GLint 0x7FFFFFFF gives 1.0. Indexes, texture coordinates and positions are
// the value itself; doubles are rounded once.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "gl/gl.h"

inline constexpr GLfloat PCM_K8 = std::bit_cast<GLfloat>(0x3B808081u);   // nearest 1/255
inline constexpr GLfloat PCM_K16 = std::bit_cast<GLfloat>(0x37800080u);  // nearest 1/65535
inline constexpr GLfloat PCM_K32 = std::bit_cast<GLfloat>(0x2F800000u);  // 2^-32

// i/255 for every unsigned byte, each rounded once.
inline constexpr std::array<GLfloat, 256> kPcmUnitFromUbyte = [] {
  std::array<GLfloat, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<GLfloat>(i / 255.0);
  return table;
}();

namespace pcm_convert {

// (2c + 1) times k, formed exactly in double and rounded once.
constexpr GLfloat signedUnit(std::int64_t c, GLfloat k) {
  return static_cast<GLfloat>(static_cast<double>(2 * c + 1) * static_cast<double>(k));
}
constexpr GLfloat unsignedUnit(std::uint64_t c, GLfloat k) {
  return static_cast<GLfloat>(static_cast<double>(c) * static_cast<double>(k));
}

}  // namespace pcm_convert

// PcmConvert<T>::color, ::normal and ::value for each argument type that
// has them; a type without a conversion for a role has no member for it.
template <typename T>
struct PcmConvert;

template <>
struct PcmConvert<GLbyte> {
  static constexpr GLfloat color(GLbyte c) { return pcm_convert::signedUnit(c, PCM_K8); }
  static constexpr GLfloat normal(GLbyte c) { return pcm_convert::signedUnit(c, PCM_K8); }
};
template <>
struct PcmConvert<GLubyte> {
  static constexpr GLfloat color(GLubyte c) { return kPcmUnitFromUbyte[c]; }
  static constexpr GLfloat value(GLubyte c) { return static_cast<GLfloat>(c); }
};
template <>
struct PcmConvert<GLshort> {
  static constexpr GLfloat color(GLshort c) { return pcm_convert::signedUnit(c, PCM_K16); }
  static constexpr GLfloat normal(GLshort c) { return pcm_convert::signedUnit(c, PCM_K16); }
  static constexpr GLfloat value(GLshort c) { return static_cast<GLfloat>(c); }
};
template <>
struct PcmConvert<GLushort> {
  static constexpr GLfloat color(GLushort c) { return pcm_convert::unsignedUnit(c, PCM_K16); }
};
template <>
struct PcmConvert<GLint> {
  static constexpr GLfloat color(GLint c) { return pcm_convert::signedUnit(c, PCM_K32); }
  static constexpr GLfloat normal(GLint c) { return pcm_convert::signedUnit(c, PCM_K32); }
  static constexpr GLfloat value(GLint c) { return static_cast<GLfloat>(c); }
};
template <>
struct PcmConvert<GLuint> {
  static constexpr GLfloat color(GLuint c) { return pcm_convert::unsignedUnit(c, PCM_K32); }
};
template <>
struct PcmConvert<GLfloat> {
  static constexpr GLfloat color(GLfloat c) { return c; }
  static constexpr GLfloat normal(GLfloat c) { return c; }
  static constexpr GLfloat value(GLfloat c) { return c; }
};
template <>
struct PcmConvert<GLdouble> {
  static constexpr GLfloat color(GLdouble c) { return static_cast<GLfloat>(c); }
  static constexpr GLfloat normal(GLdouble c) { return static_cast<GLfloat>(c); }
  static constexpr GLfloat value(GLdouble c) { return static_cast<GLfloat>(c); }
};

static_assert(PcmConvert<GLbyte>::color(-128) == -1.0f && PcmConvert<GLbyte>::color(127) == 1.0f);
static_assert(PcmConvert<GLshort>::normal(-32768) == -1.0f && PcmConvert<GLshort>::normal(32767) == 1.0f);
static_assert(PcmConvert<GLint>::color(0x7FFFFFFF) == 1.0f && PcmConvert<GLint>::color(-0x7FFFFFFF - 1) == -1.0f);
static_assert(PcmConvert<GLuint>::color(0xFFFFFFFFu) == 1.0f && PcmConvert<GLushort>::color(0xFFFF) == 1.0f);

// The component types of the client arrays, as the GLenum type codes name
// them: GL_BYTE 0x1400 to GL_FLOAT 0x1406 and GL_DOUBLE 0x140A, numbered 0
// to 7 in that order.
inline constexpr int PCM_ARRAY_TYPES = 8;
constexpr int _qlPcm_arrayTypeIndex(GLenum type) {
  if (type >= GL_BYTE && type <= GL_FLOAT) return static_cast<int>(type - GL_BYTE);
  return type == GL_DOUBLE ? 7 : -1;
}
template <int Index>
struct PcmArrayType;
template <> struct PcmArrayType<0> { using type = GLbyte; };
template <> struct PcmArrayType<1> { using type = GLubyte; };
template <> struct PcmArrayType<2> { using type = GLshort; };
template <> struct PcmArrayType<3> { using type = GLushort; };
template <> struct PcmArrayType<4> { using type = GLint; };
template <> struct PcmArrayType<5> { using type = GLuint; };
template <> struct PcmArrayType<6> { using type = GLfloat; };
template <> struct PcmArrayType<7> { using type = GLdouble; };

// A component read from application memory at any alignment.
template <typename T>
inline T _qlPcm_load(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
