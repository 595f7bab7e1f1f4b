// The rules by which an immediate-mode argument becomes a hardware data word,
// and the register groups the attribute entries write. Every part of the
// hardware vertex path converts with these.
//
// "Rounded" means rounded to the nearest single-precision value. Products and
// sums are formed in double precision and rounded once, so every result is
// exact to the bit.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "dsm/dsm_command.h"
#include "gl/gl.h"
#include "saturating_int.h"
#include "win32/types.h"

// The single-precision constants nearest 1/255 and 1/65535.
inline constexpr float QL_DSM_ONE_OVER_255 = std::bit_cast<float>(0x3B808081u);
inline constexpr float QL_DSM_ONE_OVER_65535 = std::bit_cast<float>(0x37800080u);

// (2b + 1) / 255, unclamped: 127 gives 1.0, -128 gives -1.0.
inline float _qlTalvorDSM_unitFromByte(GLbyte b) {
  return static_cast<float>((2.0 * b + 1.0) * static_cast<double>(QL_DSM_ONE_OVER_255));
}
// (2s + 1) / 65535: 32767 gives 1.0, -32768 gives -1.0.
inline float _qlTalvorDSM_unitFromShort(GLshort s) {
  return static_cast<float>((2.0 * s + 1.0) * static_cast<double>(QL_DSM_ONE_OVER_65535));
}
// i / 2^31 + 2^-32: 0 gives 2^-32, the ends give +-1.0.
inline float _qlTalvorDSM_unitFromInt(GLint i) {
  return static_cast<float>(static_cast<double>(i) * 0x1p-31 + 0x1p-32);
}
inline float _qlTalvorDSM_unitFromUByte(GLubyte u) {
  return static_cast<float>(u * static_cast<double>(QL_DSM_ONE_OVER_255));
}
inline float _qlTalvorDSM_unitFromUShort(GLushort u) {
  return static_cast<float>(u * static_cast<double>(QL_DSM_ONE_OVER_65535));
}
inline float _qlTalvorDSM_unitFromUInt(GLuint u) { return static_cast<float>(static_cast<double>(u) * 0x1p-32); }

// An 8-bit colour component of a signed byte: 0 for a negative byte, else
// 2b + 1 (0 gives 1, 127 gives 255).
constexpr DWORD _qlTalvorDSM_colorByteFromByte(GLbyte b) { return b < 0 ? 0 : 2 * static_cast<DWORD>(b) + 1; }

// Four 8-bit components in one word, red in the top byte; three components
// leave alpha 0.
constexpr DWORD _qlTalvorDSM_packColor(DWORD red, DWORD green, DWORD blue, DWORD alpha = 0) {
  return red << 24 | green << 16 | blue << 8 | alpha;
}

// DsmPrivateContext.featureFlags: the soft-image overlay mapping of colour
// indexes.
inline constexpr DWORD QL_DSM_FEATURE_SOFT_IMAGE_OVERLAY = 0x10;

// The colour byte of an index of any type: its low 8 bits, mapped to
// (byte & 15) x 17 with the soft-image overlay feature. A double or float
// index is first truncated toward zero to a 64-bit integer; NaN gives 0, and
// values beyond the range saturate (+inf gives the byte 255, -inf 0).
template <typename T>
constexpr DWORD _qlTalvorDSM_indexColorByte(T index, DWORD featureFlags) {
  std::int64_t whole;
  if constexpr (std::is_floating_point_v<T>) {
    whole = qlSaturatingInt64(index);
  } else {
    whole = index;
  }
  DWORD byte = static_cast<DWORD>(static_cast<std::uint64_t>(whole) & 0xFF);
  return (featureFlags & QL_DSM_FEATURE_SOFT_IMAGE_OVERLAY) != 0 ? (byte & 15) * 17 : byte;
}

// The register groups of the attribute entries: header word and data words.
inline constexpr DsmCommandHeader QL_DSM_VERTEX3_HEADER = dsmCommandHeader(3, 0xCA2200);
inline constexpr DsmCommandHeader QL_DSM_VERTEX4_HEADER = dsmCommandHeader(4, 0xCA3200);
inline constexpr DsmCommandHeader QL_DSM_COLOR3_HEADER = dsmCommandHeader(3, 0xCA2100);
inline constexpr DsmCommandHeader QL_DSM_COLOR4_HEADER = dsmCommandHeader(4, 0xCA3100);
inline constexpr DsmCommandHeader QL_DSM_PACKED_RGB_HEADER = dsmCommandHeader(1, 0xEE235C);
inline constexpr DsmCommandHeader QL_DSM_PACKED_RGBA_HEADER = dsmCommandHeader(1, 0xEE2360);
inline constexpr DsmCommandHeader QL_DSM_NORMAL_HEADER = dsmCommandHeader(3, 0xCA2080);
inline constexpr DsmCommandHeader QL_DSM_TEXCOORD2_HEADER = dsmCommandHeader(2, 0xDC21C0);
inline constexpr DsmCommandHeader QL_DSM_TEXCOORD4_HEADER = dsmCommandHeader(4, 0xCA3040);
inline constexpr DsmCommandHeader QL_DSM_EDGE_FLAG_HEADER = dsmCommandHeader(1, 0xCA0400);

static_assert(QL_DSM_VERTEX3_HEADER == 0x18CA2200 && QL_DSM_VERTEX4_HEADER == 0x20CA3200);
static_assert(QL_DSM_COLOR3_HEADER == 0x18CA2100 && QL_DSM_COLOR4_HEADER == 0x20CA3100);
static_assert(QL_DSM_PACKED_RGB_HEADER == 0x08EE235C && QL_DSM_PACKED_RGBA_HEADER == 0x08EE2360);
static_assert(QL_DSM_NORMAL_HEADER == 0x18CA2080 && QL_DSM_TEXCOORD2_HEADER == 0x10DC21C0);
static_assert(QL_DSM_TEXCOORD4_HEADER == 0x20CA3040 && QL_DSM_EDGE_FLAG_HEADER == 0x08CA0400);
