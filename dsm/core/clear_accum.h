// glClear and glAccum, which the kernel carries out for the window, and the
// packed clear values the kernel and the clear operation modes read.
#pragma once

#include "gl/gl.h"
#include "win32/types.h"

// The clear slot: the kernel clears the buffers of the mask in the whole
// window with the packed clear values (what is pending is sent first); a
// colour clear takes the frame-grab step and, while a grab runs, the clear
// values are spooled; the accumulation buffer is cleared over the scissor
// box (with the scissor test on) or the window. No operation mode stands
// afterwards.
void _qlTalvorDSM_clear(GLbitfield mask);
// The accum slot: the operation over the scissor box or the window.
void _qlTalvorDSM_accum(GLenum op, GLfloat value);
// The clearValueChanged slot: packs the clear value of the code (all of them
// for DSM_CLEAR_ALL) into the record; writes nothing.
void _qlTalvorDSM_clearValueChanged(INT code);
