// The command-word templates of a context (DsmPrivateContext.packetTemplates):
// the word index of each template. The first make-current writes them.
#pragma once

#include "gl/gl.h"
#include "win32/types.h"

inline constexpr int QL_TEMPLATE_VERTEX3 = 0;        // vertex x, y, z
inline constexpr int QL_TEMPLATE_NORMAL = 1;         // normal x, y, z
inline constexpr int QL_TEMPLATE_COLOR3 = 2;         // colour r, g, b
inline constexpr int QL_TEMPLATE_PACKED_RGB = 3;     // packed colour r, g, b
inline constexpr int QL_TEMPLATE_PACKED_RGBA = 4;    // packed colour r, g, b, a
inline constexpr int QL_TEMPLATE_COLOR4 = 5;         // colour r, g, b, a
inline constexpr int QL_TEMPLATE_TEXCOORD2 = 6;      // texture s, t (the vertex unit's set-up writes it)
inline constexpr int QL_TEMPLATE_TEXCOORD4 = 7;      // texture s, t, r, q
inline constexpr int QL_TEMPLATE_VERTEX4 = 8;        // vertex x, y, z, w
inline constexpr int QL_TEMPLATE_EDGE_FLAG = 9;      // edge flag
inline constexpr int QL_TEMPLATE_ONE = 10;           // the float 1.0
inline constexpr int QL_TEMPLATE_BEGIN_PAIRS = 12;   // {header, primitive code} of GL mode m at 12 + 2m
inline constexpr int QL_TEMPLATE_END_PAIR = 32;      // {header, 0xDEADBEEF}
inline constexpr int QL_TEMPLATE_MATRIX_GROUPS = 34; // {0, header} twice: the two 16-word groups
inline constexpr int QL_TEMPLATE_WORDS = 38;

// The begin pair of a GL mode (0 to 9).
inline constexpr int qlTemplateBeginPair(DWORD mode) { return QL_TEMPLATE_BEGIN_PAIRS + 2 * static_cast<int>(mode); }

// The header of the begin pair; its data word is the primitive code.
inline constexpr DWORD QL_BEGIN_HEADER = 0x08CB0020;
inline constexpr DWORD QL_END_HEADER = 0x08CA0800;
inline constexpr DWORD QL_END_DATA = 0xDEADBEEF;

// With "QUAD_STRIP_AS_TRI_STRIP" (this bit of DsmPrivateContext.contextFlags)
// quads go out as triangles while they are shaded smoothly and filled on
// both faces: every quad of GL_QUADS a fan of its own, a quad strip one
// triangle strip. Otherwise they go out whole. Flat-shaded, a quad then
// takes its last vertex's colour as GL's flat shading gives it, where the
// first of its triangles would take the colour of that triangle's own last
// vertex; outlined or as points, the board draws its boundary edges by
// their edge flags (and the vertices that begin them), where triangles
// would show the diagonal the quad is split along.
inline constexpr DWORD QL_CONTEXT_QUADS_AS_TRIANGLES = 0x10;
inline constexpr DWORD QL_FAN_CODE = 6;
inline constexpr DWORD QL_STRIP_CODE = 5;

// The primitive codes of the begin pairs of GL_QUADS and GL_QUAD_STRIP:
// those of the triangles they go out as, or their own.
inline void qlSetQuadCodes(DWORD* templates, bool asTriangles) {
  templates[qlTemplateBeginPair(GL_QUADS) + 1] = asTriangles ? QL_FAN_CODE : DWORD{GL_QUADS};
  templates[qlTemplateBeginPair(GL_QUAD_STRIP) + 1] = asTriangles ? QL_STRIP_CODE : DWORD{GL_QUAD_STRIP};
}

// Whether GL_QUADS go out as fans.
inline bool qlQuadsAsFans(const DWORD* templates) {
  return templates[qlTemplateBeginPair(GL_QUADS) + 1] == QL_FAN_CODE;
}
