// The deferred validation: the notifications write the hardware at once and
// only mark their codes for the software side; one pass, before each run of
// transformed primitives, pixel operation, texture transfer or mode switch,
// brings the selection words (with their change records) and the software
// copies of the GL state up to date and clears the dirty words.
#pragma once

#include "win32/types.h"

struct OglContext;

// The pass over every dirty word (the arguments are not used).
void _qlTalvorDSM_validate(INT primitive, DWORD* vertexDataWord);

// The pixelStateChanged slot: marks the code (bit code mod 32 of dirtyPixel,
// and the family in dirtyGroups) and does nothing else.
void _qlTalvorDSM_pixelStateChanged(INT code);

// The group validators: each recomputes what its code names; the last code
// of each family (primitive 18, fragment 25, pixel 4, buffer 4) runs every
// rule of the family in code order. Codes without a rule do nothing.
void _qlTalvorDSM_validateViewState(DWORD maskA, DWORD maskB);
void _qlTalvorDSM_validatePrimitiveState(INT code);
void _qlTalvorDSM_validateFragmentState(INT code);
void _qlTalvorDSM_validatePixelState(INT code);
void _qlTalvorDSM_validateBufferState(INT code);
// RMMF_COLOR_CONSTANT for the current run, and the constant colour (or
// index) when the run carries no colours; marked changed on every pass.
void _qlTalvorDSM_validateConstantColor();

// The fog index as a colour-index visual writes an index: truncated toward
// zero (saturated, NaN giving 0) and kept to the visual's index bits. The
// GL state keeps the index as it was given.
float dsmFogIndex(const OglContext& ogl);
