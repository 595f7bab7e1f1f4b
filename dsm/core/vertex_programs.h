// The vertex unit's programs: the unit's initial registers, and the cache of
// up to eight programs in program memory (eight units of 14 words, taken
// round robin), keyed by the vertex-format flag word of the vertices a
// program unpacks.
#pragma once

#include "dsm/dsm_private_context.h"
#include "win32/types.h"

// The vertex-format flag word: the attribute flags of a packed vertex block.
inline constexpr DWORD QL_VF_POSITION2 = 0x1;
inline constexpr DWORD QL_VF_POSITION3 = 0x2;
inline constexpr DWORD QL_VF_POSITION4 = 0x4;
inline constexpr DWORD QL_VF_POSITION = 0x7;
inline constexpr DWORD QL_VF_NORMAL = 0x8;
inline constexpr DWORD QL_VF_COLOR3 = 0x10;       // RGB floats
inline constexpr DWORD QL_VF_COLOR4 = 0x20;       // RGBA floats
inline constexpr DWORD QL_VF_COLOR3_BYTES = 0x40;
inline constexpr DWORD QL_VF_COLOR4_BYTES = 0x80;
inline constexpr DWORD QL_VF_COLOR_INDEX = 0x100;  // three words, the index in the third
inline constexpr DWORD QL_VF_TEXCOORD1 = 0x200;
inline constexpr DWORD QL_VF_TEXCOORD2 = 0x400;
inline constexpr DWORD QL_VF_TEXCOORD3 = 0x800;
inline constexpr DWORD QL_VF_TEXCOORD4 = 0x1000;
inline constexpr DWORD QL_VF_EDGE_FLAG = 0x2000;
inline constexpr int QL_VF_FRONT_MATERIAL_SHIFT = 14;  // six bits: ambient, diffuse, specular,
inline constexpr int QL_VF_BACK_MATERIAL_SHIFT = 20;   // emission, shininess, colour indexes
inline constexpr DWORD QL_VF_MATERIAL = 0x3FFC000;
inline constexpr DWORD QL_VF_BUILT_IN = 0x40000000;   // a built-in program, selected by the low bits
inline constexpr DWORD QL_VF_FALLBACK = 0x80000000;   // stored: blocks of the format take the fallback path
// The built-in program of the draw-pixels path.
inline constexpr DWORD QL_VF_DRAW_PIXELS = QL_VF_BUILT_IN;

// Program memory.
inline constexpr DWORD QL_PROGRAM_UNITS = 8;
inline constexpr DWORD QL_PROGRAM_UNIT_WORDS = 14;
inline constexpr DWORD QL_PROGRAM_MEMORY = 0xDC3000;  // unit u at + 56u
inline constexpr DWORD QL_PACKET_REGISTERS = 0xDC2000;  // the vertex packets of unit u at + 56u
inline constexpr DWORD QL_VERTEX_MODE_REGISTER = 0xDC21C8;

// Empties the cache and writes the vertex unit's initial registers.
void _qlTalvorDSM_initVertexUnit();
// The slot (1 to 8) holding the program of `format` (bit 31 ignored), or 0.
DWORD _qlTalvorDSM_findVertexProgram(DWORD format);
// Takes `count` units (1 to 8) round robin, evicting the programs that own
// them, and fills a slot with the program's description; answers the slot,
// or 0 for a count of no unit or more units than there are.
DWORD _qlTalvorDSM_allocProgramUnits(DWORD count, DWORD format, DWORD verticesPerPacket, DWORD packetWords);
// Makes the program of `format` current, building and loading it on a miss.
// A format that gets no program (material without position, a format the
// tables have no words for, one that needs no words or more than the
// builder holds, an unknown built-in) leaves currentVertexFormat as the
// format with QL_VF_FALLBACK set, and nothing loaded.
void _qlTalvorDSM_loadVertexProgram(DWORD format);
// Forgets every program whose format carries material (they depend on the
// colour-material state).
void _qlTalvorDSM_dropMaterialPrograms();
