// The software texture samplers' shared numeric steps: floor and clamp with
// a defined result for every float (NaN and infinities included), the
// wrap of a coordinate and the level number of a scale factor.
#pragma once

#include "gl/gl.h"
#include "win32/types.h"

// The largest integer not above x, saturated at the 32-bit range; NaN
// gives 0.
INT _qlTalvorDSM_floor(float x);
// x clamped to [low, high]; NaN gives low.
float _qlTalvorDSM_clampFloat(float low, float high, float x);
// GL_REPEAT: the fraction x - floor(x) (in [0, 1); a coordinate without
// one, NaN or infinite, gives 0); every other mode clamps x to
// [low, high].
float _qlTalvorDSM_wrapCoordinate(GLenum mode, float x, float low, float high);
// log2 of a positive scale factor rounded to the nearest integer in the log
// domain: its binary exponent, plus 1 when its mantissa is at least that of
// the square root of 2. 0 for a factor that is not positive or is NaN; an
// infinite factor gives 128.
INT _qlTalvorDSM_roundLog2(float rho);
