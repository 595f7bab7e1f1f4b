// The command-word templates of a context (DsmPrivateContext.packetTemplates):
// the word index of each template. The first make-current writes them.
#pragma once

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
