// What the vertex-array paths know of the client arrays: the arrays by
// enable bit, the type codes of each array kind, the packed layout key, the
// 18 fixed layouts the fast routines serve, and the immediate entry that
// draws one element of an array of each code on the generic path.
#pragma once

#include <cstdint>
#include <string_view>

#include "gl/gl.h"
#include "gl/procs.h"
#include "win32/types.h"

// The arrays, numbered by their enable bit (1 << array), which is also the
// order of DsmPrivateContext.clientArrays.
enum DsmArray : int {
  QL_ARRAY_VERTEX,
  QL_ARRAY_NORMAL,
  QL_ARRAY_COLOR,
  QL_ARRAY_INDEX,
  QL_ARRAY_TEX_COORD,
  QL_ARRAY_EDGE_FLAG,
  QL_ARRAY_COUNT
};
inline constexpr DWORD QL_ARRAY_ALL = 0x3F;
inline constexpr DWORD qlArrayBit(int array) { return DWORD{1} << array; }

// DsmPrivateContext.arrayFlags.
inline constexpr DWORD QL_ARRAY_FLAG_STUBS = 0x1;      // the lazy stubs are the live array entries
inline constexpr DWORD QL_ARRAY_FLAG_SHADOWING = 0x4;  // the context shadows the current attributes

// The arrays' fields of the layout key (five bits each, the edge flag one).
inline constexpr int kArrayKeyShift[QL_ARRAY_COUNT] = {0, 5, 10, 15, 20, 25};
inline constexpr DWORD QL_ARRAY_KEY_EDGE_FLAG = DWORD{1} << 25;

// The type codes (arrayTypeCodes): the GL types each array kind takes, in
// code order.
inline constexpr GLenum kArrayTypeCodes[QL_ARRAY_COUNT][8] = {
    {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE},
    {GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE},
    {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE},
    {GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE},
    {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE},
    {},
};
// Codes per size step and the smallest size of each kind.
inline constexpr int kArrayTypesPerSize[QL_ARRAY_COUNT] = {4, 0, 8, 0, 4, 0};
inline constexpr int kArrayFirstSize[QL_ARRAY_COUNT] = {2, 3, 3, 1, 1, 1};

// The type code of a GL type for an array kind, or -1.
constexpr int dsmArrayTypeCode(int array, GLenum type) {
  for (int code = 0; code < 8; ++code) {
    if (kArrayTypeCodes[array][code] == type && type != 0) return code;
  }
  return -1;
}

// The code of an array of a size and type (0 for the edge flags and for a
// type the kind does not take).
constexpr DWORD dsmArrayCode(int array, GLint size, GLenum type) {
  if (array == QL_ARRAY_EDGE_FLAG) return 0;
  int code = dsmArrayTypeCode(array, type);
  if (code < 0) return 0;
  return static_cast<DWORD>(code + kArrayTypesPerSize[array] * (size - kArrayFirstSize[array]));
}

// The colour array of a layout.
enum class DsmLayoutColor { None, UB3, UB4, F3, F4 };

struct DsmArrayLayout {
  const char* tag;
  int texSize;  // 0: none
  DsmLayoutColor color;
  bool normal;
  int vertexSize;
};

// The fixed layouts: X(number, tag, texture size, colour, normal, vertex
// size). Every array is float but the UB colours.
// clang-format off
#define QL_DSM_ARRAY_LAYOUTS(X) \
  X(0, V2F, 0, None, false, 2) \
  X(1, V3F, 0, None, false, 3) \
  X(2, C4UB_V2F, 0, UB4, false, 2) \
  X(3, C4UB_V3F, 0, UB4, false, 3) \
  X(4, C3F_V3F, 0, F3, false, 3) \
  X(5, N3F_V3F, 0, None, true, 3) \
  X(6, C4F_N3F_V3F, 0, F4, true, 3) \
  X(7, T2F_V3F, 2, None, false, 3) \
  X(8, T4F_V4F, 4, None, false, 4) \
  X(9, T2F_C4UB_V3F, 2, UB4, false, 3) \
  X(10, T2F_C3F_V3F, 2, F3, false, 3) \
  X(11, T2F_N3F_V3F, 2, None, true, 3) \
  X(12, T2F_C4F_N3F_V3F, 2, F4, true, 3) \
  X(13, T4F_C4F_N3F_V4F, 4, F4, true, 4) \
  X(14, C4F_V3F, 0, F4, false, 3) \
  X(15, C3UB_V3F, 0, UB3, false, 3) \
  X(16, C3F_N3F_V3F, 0, F3, true, 3) \
  X(17, T1F_N3F_V3F, 1, None, true, 3)
// clang-format on

inline constexpr DsmArrayLayout kArrayLayouts[] = {
#define QL_DSM_LAYOUT_ROW(number, tag, tex, color, normal, vertex) {#tag, tex, DsmLayoutColor::color, normal, vertex},
    QL_DSM_ARRAY_LAYOUTS(QL_DSM_LAYOUT_ROW)
#undef QL_DSM_LAYOUT_ROW
};
inline constexpr int QL_ARRAY_LAYOUTS = static_cast<int>(std::size(kArrayLayouts));
static_assert(QL_ARRAY_LAYOUTS == 18);

constexpr bool dsmLayoutHasColor(const DsmArrayLayout& layout) { return layout.color != DsmLayoutColor::None; }
constexpr bool dsmLayoutUbColor(const DsmArrayLayout& layout) {
  return layout.color == DsmLayoutColor::UB3 || layout.color == DsmLayoutColor::UB4;
}
constexpr int dsmLayoutColorSize(const DsmArrayLayout& layout) {
  return layout.color == DsmLayoutColor::UB3 || layout.color == DsmLayoutColor::F3 ? 3 : 4;
}

// The enabled arrays of a layout.
constexpr DWORD dsmLayoutEnables(const DsmArrayLayout& layout) {
  DWORD enables = qlArrayBit(QL_ARRAY_VERTEX);
  if (layout.normal) enables |= qlArrayBit(QL_ARRAY_NORMAL);
  if (dsmLayoutHasColor(layout)) enables |= qlArrayBit(QL_ARRAY_COLOR);
  if (layout.texSize != 0) enables |= qlArrayBit(QL_ARRAY_TEX_COORD);
  return enables;
}

// The layout key its arrays give.
constexpr DWORD dsmLayoutKey(const DsmArrayLayout& layout) {
  DWORD key = dsmArrayCode(QL_ARRAY_VERTEX, layout.vertexSize, GL_FLOAT) << kArrayKeyShift[QL_ARRAY_VERTEX];
  if (layout.normal) key |= dsmArrayCode(QL_ARRAY_NORMAL, 3, GL_FLOAT) << kArrayKeyShift[QL_ARRAY_NORMAL];
  if (dsmLayoutHasColor(layout)) {
    GLenum type = dsmLayoutUbColor(layout) ? GL_UNSIGNED_BYTE : GL_FLOAT;
    key |= dsmArrayCode(QL_ARRAY_COLOR, dsmLayoutColorSize(layout), type) << kArrayKeyShift[QL_ARRAY_COLOR];
  }
  if (layout.texSize != 0) {
    key |= dsmArrayCode(QL_ARRAY_TEX_COORD, layout.texSize, GL_FLOAT) << kArrayKeyShift[QL_ARRAY_TEX_COORD];
  }
  return key;
}

// The words of one vertex's packets.
constexpr int dsmLayoutWords(const DsmArrayLayout& layout) {
  int words = 4;  // the vertex: x, y, z (0 for two components) or x, y, z, w
  if (layout.vertexSize == 4) words = 5;
  if (layout.normal) words += 4;
  if (layout.texSize != 0) words += layout.texSize == 4 ? 5 : 3;
  if (dsmLayoutUbColor(layout)) words += 2;
  if (layout.color == DsmLayoutColor::F3) words += 4;
  if (layout.color == DsmLayoutColor::F4) words += 5;
  return words;
}

static_assert(dsmLayoutKey(kArrayLayouts[1]) == 6 && dsmLayoutKey(kArrayLayouts[17]) == (6 | 3 << 5 | 2 << 20));
static_assert(dsmLayoutWords(kArrayLayouts[9]) == 9 && dsmLayoutWords(kArrayLayouts[13]) == 19);

// The record entry of a name in the procedure-record list.
constexpr int dsmEntryNamed(std::string_view name) {
  for (const OcmProcEntry& entry : kOcmProcEntries) {
    if (name == entry.name) return entry.index;
  }
  return -1;
}

// The immediate entries (pointer forms) that draw one element on the
// generic path (arrayEmitterTables), by array kind and code; entry numbers
// of the immediate table, which each context looks up in its own copy.
inline constexpr int kArrayEmitterEntries[QL_ARRAY_COUNT][16] = {
    {dsmEntryNamed("glVertex2sv"), dsmEntryNamed("glVertex2iv"), dsmEntryNamed("glVertex2fv"),
     dsmEntryNamed("glVertex2dv"), dsmEntryNamed("glVertex3sv"), dsmEntryNamed("glVertex3iv"),
     dsmEntryNamed("glVertex3fv"), dsmEntryNamed("glVertex3dv"), dsmEntryNamed("glVertex4sv"),
     dsmEntryNamed("glVertex4iv"), dsmEntryNamed("glVertex4fv"), dsmEntryNamed("glVertex4dv")},
    {dsmEntryNamed("glNormal3bv"), dsmEntryNamed("glNormal3sv"), dsmEntryNamed("glNormal3iv"),
     dsmEntryNamed("glNormal3fv"), dsmEntryNamed("glNormal3dv")},
    {dsmEntryNamed("glColor3bv"), dsmEntryNamed("glColor3ubv"), dsmEntryNamed("glColor3sv"),
     dsmEntryNamed("glColor3usv"), dsmEntryNamed("glColor3iv"), dsmEntryNamed("glColor3uiv"),
     dsmEntryNamed("glColor3fv"), dsmEntryNamed("glColor3dv"), dsmEntryNamed("glColor4bv"),
     dsmEntryNamed("glColor4ubv"), dsmEntryNamed("glColor4sv"), dsmEntryNamed("glColor4usv"),
     dsmEntryNamed("glColor4iv"), dsmEntryNamed("glColor4uiv"), dsmEntryNamed("glColor4fv"),
     dsmEntryNamed("glColor4dv")},
    {dsmEntryNamed("glIndexubv"), dsmEntryNamed("glIndexsv"), dsmEntryNamed("glIndexiv"),
     dsmEntryNamed("glIndexfv"), dsmEntryNamed("glIndexdv")},
    {dsmEntryNamed("glTexCoord1sv"), dsmEntryNamed("glTexCoord1iv"), dsmEntryNamed("glTexCoord1fv"),
     dsmEntryNamed("glTexCoord1dv"), dsmEntryNamed("glTexCoord2sv"), dsmEntryNamed("glTexCoord2iv"),
     dsmEntryNamed("glTexCoord2fv"), dsmEntryNamed("glTexCoord2dv"), dsmEntryNamed("glTexCoord3sv"),
     dsmEntryNamed("glTexCoord3iv"), dsmEntryNamed("glTexCoord3fv"), dsmEntryNamed("glTexCoord3dv"),
     dsmEntryNamed("glTexCoord4sv"), dsmEntryNamed("glTexCoord4iv"), dsmEntryNamed("glTexCoord4fv"),
     dsmEntryNamed("glTexCoord4dv")},
    {dsmEntryNamed("glEdgeFlagv")},
};
// How many codes each kind has.
inline constexpr int kArrayCodes[QL_ARRAY_COUNT] = {12, 5, 16, 5, 16, 1};

// The record entries of the array operations.
inline constexpr int QL_ENTRY_ARRAY_ELEMENT = dsmEntryNamed("glArrayElement");
inline constexpr int QL_ENTRY_DRAW_ARRAYS = dsmEntryNamed("DrawArraysVertices");
inline constexpr int QL_ENTRY_DRAW_ELEMENTS = dsmEntryNamed("DrawElementsVertices");
inline constexpr int QL_ENTRY_ARRAY_ELEMENT_SECOND = dsmEntryNamed("ArrayElementSecond");
inline constexpr int QL_ENTRY_DRAW_ARRAY_SET = dsmEntryNamed("DrawArraySetVertices");
static_assert(QL_ENTRY_ARRAY_ELEMENT == 1 && QL_ENTRY_DRAW_ARRAYS == 117 && QL_ENTRY_DRAW_ELEMENTS == 118 &&
              QL_ENTRY_ARRAY_ELEMENT_SECOND == 120 && QL_ENTRY_DRAW_ARRAY_SET == 121);
