// The packed vertex block of a display list: the flag word that fixes the
// layout of its records, and its segments. Written by the compile vertex
// batch, read by the software replay (dispatch slot 339) and by the device
// module's list-block paths.
//
// A block is a run of segments whose lengths add up to the command's word
// count. Segment word 0 is the control word: with bit 31 clear the segment
// continues the current primitive; with it set the segment ends the current
// primitive and begins one of mode control & 0xF. Word 1 is the segment's
// length in words, its two header words included. Records of the command's
// layout follow, their attributes in the order of the table below read from
// its end: back material (colour indexes first), front material, edge flag,
// texture coordinates, colour index, colour, normal, vertex.
#pragma once

#include "win32/types.h"

// The flag word: X(bit, name, words in a record).
// clang-format off
#define QL_DLM_VERTEX_FLAGS(X) \
  X(0x1, DLMF_VERTEX2, 2) \
  X(0x2, DLMF_VERTEX3, 3) \
  X(0x4, DLMF_VERTEX4, 4) \
  X(0x8, DLMF_NORMAL, 3) \
  X(0x10, DLMF_COLOR3, 3) \
  X(0x20, DLMF_COLOR4, 4) \
  X(0x80, DLMF_COLOR_UB, 1) /* four unsigned bytes r, g, b, a in memory order */ \
  X(0x100, DLMF_INDEX, 3) /* the index in the third word */ \
  X(0x200, DLMF_TEXCOORD1, 1) \
  X(0x400, DLMF_TEXCOORD2, 2) \
  X(0x800, DLMF_TEXCOORD3, 3) \
  X(0x1000, DLMF_TEXCOORD4, 4) \
  X(0x2000, DLMF_EDGE_FLAG, 1) /* 32-bit integer, 1 or 0 */ \
  X(0x4000, DLMF_FRONT_AMBIENT, 4) \
  X(0x8000, DLMF_FRONT_DIFFUSE, 4) \
  X(0x10000, DLMF_FRONT_SPECULAR, 4) \
  X(0x20000, DLMF_FRONT_EMISSION, 4) \
  X(0x40000, DLMF_FRONT_SHININESS, 1) \
  X(0x80000, DLMF_FRONT_COLOR_INDEXES, 3) \
  X(0x100000, DLMF_BACK_AMBIENT, 4) \
  X(0x200000, DLMF_BACK_DIFFUSE, 4) \
  X(0x400000, DLMF_BACK_SPECULAR, 4) \
  X(0x800000, DLMF_BACK_EMISSION, 4) \
  X(0x1000000, DLMF_BACK_SHININESS, 1) \
  X(0x2000000, DLMF_BACK_COLOR_INDEXES, 3)
// clang-format on

#define QL_DLM_VERTEX_FLAG(bit, name, words) inline constexpr DWORD name = bit;
QL_DLM_VERTEX_FLAGS(QL_DLM_VERTEX_FLAG)
#undef QL_DLM_VERTEX_FLAG

inline constexpr DWORD DLMF_ATTRIBUTES = 0x3FFFFFF;
inline constexpr DWORD DLMF_BEGIN_FIRST = 0x40000000;  // the block begins with its primitive's glBegin
inline constexpr DWORD DLMF_END_AFTER = 0x80000000;    // glEnd follows the block

// Segment headers.
inline constexpr DWORD DLM_SEGMENT_BEGINS = 0x80000000;  // control: ends the primitive, begins another
inline constexpr DWORD DLM_SEGMENT_MODE = 0xF;           // control: the mode it begins
inline constexpr DWORD DLM_SEGMENT_HEADER_WORDS = 2;
