// The operation modes of the fragment pipeline: for each kind of work
// (primitives, bitmaps, pixel copies, draws, reads, clears) five registers
// of the pipeline are rewritten, then the write-control word.
#pragma once

#include "win32/types.h"

struct DiPublicContext;

// The operation types.
inline constexpr INT QL_OPMODE_NONE = -1;
inline constexpr INT QL_OPMODE_PRIMITIVES = 1;
inline constexpr INT QL_OPMODE_BITMAP = 2;
inline constexpr INT QL_OPMODE_COPY_PIXELS = 3;
inline constexpr INT QL_OPMODE_DRAW_PIXELS = 4;
inline constexpr INT QL_OPMODE_DRAW_PIXELS_2 = 5;
inline constexpr INT QL_OPMODE_READ_COLOR = 12;
inline constexpr INT QL_OPMODE_READ_DEPTH = 13;
inline constexpr INT QL_OPMODE_READ_STENCIL = 14;
inline constexpr INT QL_OPMODE_READ_INDEX = 15;
inline constexpr INT QL_OPMODE_CLEAR = 17;

// DiPublicContext.stateFlags bits 8 to 12: an operation mode is to be
// established again.
inline constexpr DWORD QL_STATE_RELOAD_MODES = 0x1F00;
inline constexpr DWORD QL_STATE_RELOAD_PRIMITIVES = 0x100;

// Establishes operation type `type` (-1 does nothing); types without a row
// are never asked for and do nothing.
void _qlTalvorDSM_setOperationMode(INT type);

// Establishes the primitives' type again when `di`'s state flags ask for it
// (before a hardware Begin or a run of transformed primitives).
void dsmReloadPrimitivesMode(const DiPublicContext* di);

// Writes register 0xA00858 with writeControlValue, whose bit 0 is kept only
// when `flags` has both bits 0 and 1.
void _qlTalvorDSM_writeControlWord(DWORD flags);
