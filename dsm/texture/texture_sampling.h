// The software texture samplers: the span samplers the software-textured
// rasterizers call once per span (one sample of four floats per drawn
// pixel into the context's texel buffer), the point lookups of the raster
// colour and of textured points (one sample into the texel record
// texelColor points to), and their shared numeric steps, each with a
// defined result for every float (NaN and infinities included).
//
// All of them read the texture binding block of the current private record
// (currentTexture, textureParams, maxLevel, the clamp ranges, the colour
// table) and the texturing bits of remf and rmmf. Without a texture whose
// level 0 has an image they give an opaque white sample.
#pragma once

#include "dsm/dsm_fragment.h"
#include "gl/gl.h"
#include "win32/types.h"

// The span samplers. fragment->texCoords is the span's DsmTexCoordSpan
// (S, T, R, Q at the first pixel and their changes per pixel in x and y);
// with DSM_FRAGMENT_MASK_VALID in fragment->flags only the pixels whose
// mask bit is set are sampled, the others keep their entries. Spans longer
// than DSM_SPAN_PIXELS are cut there.
void _qlTalvorDSM_textureSpan1D(DsmFragment* fragment);  // leaves the T changes of the span record 0
void _qlTalvorDSM_textureSpan2D(DsmFragment* fragment);
void _qlTalvorDSM_textureSpan3D(DsmFragment* fragment);
// The fast form of a 2D span: level 0, nearest texels, GL_REPEAT on s and
// t, texel code 1 or 2 (what REMF_TEXTURE_SIMPLE stands for).
void _qlTalvorDSM_textureSpanSimple(DsmFragment* fragment);

// The point lookups: one sample of level 0 at the values of the fragment's
// DsmTexCoordSpan (their changes are not read), filtered by the
// magnification filter.
void _qlTalvorDSM_sampleTexture1D(DsmFragment* fragment);
void _qlTalvorDSM_sampleTexture2D(DsmFragment* fragment);
void _qlTalvorDSM_sampleTexture3D(DsmFragment* fragment);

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
// The level of detail of a scale factor: log(rho) / log(2) in double
// (ln rho x 1.4426950408889634) rounded to float, for any rho.
float _qlTalvorDSM_lodLog2(float rho);
