// The primitive-state notifications: smoothing, line widths and point sizes,
// the line stipple, polygon modes, polygon offset and the polygon stipple.
#pragma once

#include "win32/types.h"

// The primitiveStateChanged slot: marks the code (bit code mod 32 of
// dirtyPrimitive, and the family in dirtyGroups), then rewrites the code's
// register groups from the GL state. DSM_PRIMITIVE_ALL rewrites them all;
// codes without a writer only mark.
void _qlTalvorDSM_primitiveStateChanged(INT code);

// A polygon-stipple row as the hardware takes it: the row's four bytes in
// memory order, the first in bits 31-24.
DWORD _qlTalvorDSM_stippleRowWord(const BYTE* row);
