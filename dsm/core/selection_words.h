// The four words a rasterizer is chosen by, their bit names, the change
// records' word flags and the bids.
//
// remf: the fragment operations enabled; rmmf: their modes; vdf: what the
// vertices of the current run carry; bidFlagsFront and bidFlagsBack: the
// polygon modes and the texturing and geometry paths of each face. Each
// list of names ends with an *_ALWAYS_THE_LAST_ENTRY bit that no code sets.
#pragma once

#include <array>
#include <cstddef>

#include "icd/pcm_vertex.h"
#include "win32/types.h"

// X(name, bit)
// clang-format off
#define QL_REMF_BITS(X) \
  X(REMF_ALPHA_TEST, 0x1) \
  X(REMF_BLEND, 0x2) \
  X(REMF_DITHER, 0x4) \
  X(REMF_FOG, 0x8) \
  X(REMF_STENCIL_TEST, 0x10) \
  X(REMF_DEPTH_TEST, 0x20) \
  X(REMF_COLOR_LOGIC_OP, 0x40) \
  X(REMF_INDEX_LOGIC_OP, 0x80) \
  X(REMF_LINE_SMOOTH, 0x100) \
  X(REMF_POINT_SMOOTH, 0x200) \
  X(REMF_POLYGON_SMOOTH, 0x400) \
  X(REMF_LINE_STIPPLE, 0x800) \
  X(REMF_POLYGON_STIPPLE, 0x1000) \
  X(REMF_TEXTURE_1D, 0x2000) \
  X(REMF_TEXTURE_2D, 0x4000) \
  X(REMF_TEXTURE_3D, 0x8000) \
  X(REMF_PRELIGHT_TEXTURE, 0x10000) \
  X(REMF_PREFILTER_INDEX_TEXTURE, 0x20000) \
  X(REMF_POSTFILTER_INDEX_TEXTURE, 0x40000) \
  X(REMF_TEXTURE_SIMPLE, 0x80000) \
  X(REMF_POLYGON_OFFSET_FILL, 0x100000) \
  X(REMF_POLYGON_OFFSET_LINE, 0x200000) \
  X(REMF_POLYGON_OFFSET_POINT, 0x400000) \
  X(REMF_PE_8888, 0x800000) \
  X(REMF_PE_0888, 0x1000000) \
  X(REMF_PE_0332, 0x2000000) \
  X(REMF_PE_INDEXED_BYTE, 0x4000000) \
  X(REMF_OCCLUSION, 0x8000000) \
  X(REMF_ALWAYS_THE_LAST_ENTRY, 0x20000000)

#define QL_RMMF_BITS(X) \
  X(RMMF_COLOR_MASK, 0x1) \
  X(RMMF_DEPTH_MASK, 0x2) \
  X(RMMF_FLAT_SHADE, 0x4) \
  X(RMMF_FOG_HINT_FAST, 0x8) \
  X(RMMF_FOG_HINT_NICE, 0x10) \
  X(RMMF_INDEX_MASK, 0x20) \
  X(RMMF_LINE_SMOOTH_HINT_NICE, 0x40) \
  X(RMMF_LINE_SMOOTH_HINT_FAST, 0x80) \
  X(RMMF_LINE_WIDTH, 0x100) \
  X(RMMF_PERSPECTIVE_HINT_NICE, 0x200) \
  X(RMMF_PERSPECTIVE_HINT_FAST, 0x400) \
  X(RMMF_POINT_SIZE, 0x800) \
  X(RMMF_POINT_SMOOTH_HINT_NICE, 0x1000) \
  X(RMMF_POINT_SMOOTH_HINT_FAST, 0x2000) \
  X(RMMF_POLYGON_SMOOTH_HINT_NICE, 0x4000) \
  X(RMMF_POLYGON_SMOOTH_HINT_FAST, 0x8000) \
  X(RMMF_STENCIL_MASK, 0x10000) \
  X(RMMF_FB_SIMPLE_WRITE, 0x20000) \
  X(RMMF_FB_COMPLEX_WRITE, 0x40000) \
  X(RMMF_DEPTH_COMPARE_NEVER, 0x80000) \
  X(RMMF_DEPTH_COMPARE_ALWAYS, 0x100000) \
  X(RMMF_DEPTH_COMPARE_LESS, 0x200000) \
  X(RMMF_DEPTH_COMPARE_GE, 0x400000) \
  X(RMMF_COLOR_RGBA, 0x800000) \
  X(RMMF_COLOR_CONSTANT, 0x1000000) \
  X(RMMF_TEXTURE_NO_ALPHA, 0x2000000) \
  X(RMMF_TEXTURE_NO_COLOR, 0x4000000) \
  X(RMMF_TEXTURE_LEQUAL_R, 0x8000000) \
  X(RMMF_TEXTURE_GEQUAL_R, 0x10000000) \
  X(RMMF_ALWAYS_THE_LAST_ENTRY, 0x20000000)

#define QL_VDF_BITS(X) \
  X(VDF_TEXTURE_PER_VERTEX, 0x1) \
  X(VDF_SPECULAR_RGB_PER_VERTEX, 0x2) \
  X(VDF_W_RECIPROCAL_PER_VERTEX, 0x4) \
  X(VDF_FOG_FACTOR_PER_VERTEX, 0x8) \
  X(VDF_RGBA_PER_VERTEX, 0x10) \
  X(VDF_INDEX_PER_VERTEX, 0x20) \
  X(VDF_EDGE_FLAG_PER_VERTEX, 0x40) \
  X(VDF_ALWAYS_THE_LAST_ENTRY, 0x80)

// The bid-flag bits; the selection printout leaves the software-geometry
// and tiled-texture bits unnamed.
#define QL_BFD_BITS(X) \
  X(BFD_POLYGON_MODE_POINT, 0x1) \
  X(BFD_POLYGON_MODE_LINE, 0x2) \
  X(BFD_DO_NOT_BID, 0x4) \
  X(BFD_NO_HW_TEXTURE, 0x8) \
  X(BFD_SOFTWARE_GEOMETRY, 0x10) \
  X(BFD_TILED_TEXTURE, 0x20) \
  X(BFD_ALWAYS_THE_LAST_ENTRY, 0x40)
// clang-format on

#define QL_SELECTION_BIT_CONSTANT(name, bit) inline constexpr DWORD name = bit;
QL_REMF_BITS(QL_SELECTION_BIT_CONSTANT)
QL_RMMF_BITS(QL_SELECTION_BIT_CONSTANT)
QL_BFD_BITS(QL_SELECTION_BIT_CONSTANT)
#undef QL_SELECTION_BIT_CONSTANT
// The VDF bits are the batch's own, declared with the vertex records.
inline constexpr DWORD VDF_ALWAYS_THE_LAST_ENTRY = 0x80;
#define QL_SELECTION_BIT_MATCHES(name, bit) static_assert((name) == (bit));
QL_VDF_BITS(QL_SELECTION_BIT_MATCHES)
#undef QL_SELECTION_BIT_MATCHES

// A bit and the name the printout gives it (null: none).
struct DsmBitName {
  DWORD bit;
  const char* name;
};

#define QL_SELECTION_BIT_NAME(name, bit) DsmBitName{bit, #name},
inline constexpr DsmBitName QL_REMF_NAMES[] = {QL_REMF_BITS(QL_SELECTION_BIT_NAME)};
inline constexpr DsmBitName QL_RMMF_NAMES[] = {QL_RMMF_BITS(QL_SELECTION_BIT_NAME)};
inline constexpr DsmBitName QL_VDF_NAMES[] = {QL_VDF_BITS(QL_SELECTION_BIT_NAME)};
#undef QL_SELECTION_BIT_NAME
#define QL_SELECTION_BIT_NAME(name, bit) \
  DsmBitName{bit, (bit) == BFD_SOFTWARE_GEOMETRY || (bit) == BFD_TILED_TEXTURE ? nullptr : #name},
inline constexpr DsmBitName QL_BFD_NAMES[] = {QL_BFD_BITS(QL_SELECTION_BIT_NAME)};
#undef QL_SELECTION_BIT_NAME

// changedWords: which change records to look at.
inline constexpr DWORD QL_CHANGED_RMMF = 0x2;
inline constexpr DWORD QL_CHANGED_REMF = 0x4;
inline constexpr DWORD QL_CHANGED_VDF = 0x8;
inline constexpr DWORD QL_CHANGED_BFD_FRONT = 0x10;
inline constexpr DWORD QL_CHANGED_BFD_BACK = 0x20;

// Bids, indexes of their names.
enum DsmBid : INT {
  BID_NO = 0,
  BID_SLOW = 1,
  BID_MEDIUM = 2,
  BAD_BID_BUD = 3,
  BID_FAST = 4,
};
inline constexpr const char* QL_BID_NAMES[] = {"BID_NO", "BID_SLOW", "BID_MEDIUM", "BAD_BID_BUD", "BID_FAST"};

// The GL primitives a rasterizer slot is chosen for, and their names.
inline constexpr int QL_RASTER_PRIMITIVES = 10;
inline constexpr const char* QL_PRIMITIVE_NAMES[QL_RASTER_PRIMITIVES] = {
    "GL_POINTS",         "GL_LINES",        "GL_LINE_LOOP", "GL_LINE_STRIP", "GL_TRIANGLES",
    "GL_TRIANGLE_STRIP", "GL_TRIANGLE_FAN", "GL_QUADS",     "GL_QUAD_STRIP", "GL_POLYGON"};
