// The border texels of the software texture images: the one-texel shell of
// each level's 4-texel margin, filled with the texture's border colour in
// the texture's own texel code, so that the software samplers read a
// clamped or border-clamped coordinate, or a linear footprint just outside
// the image, without a case of its own.
//
// Texel 0 of each level image is the fill tag: it holds the border texel
// last written (for 3D also the first texel of every data slice). A level
// whose tag equals the border texel is not written again, unless a
// component of the tag still holds the 0x81 marker the client driver lays
// a new level out with.
#pragma once

#include <cstdint>

#include "gl/gl.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

// A border texel in a texel code's stored form.
struct DsmBorderTexel {
  BYTE bytes[4];
  INT texelBytes;
  INT componentBytes;
};

// A colour component scaled to `bits` (8, 16 or 32) and truncated,
// computed in double; out-of-range and NaN components saturate.
std::uint32_t dsmBorderComponent(GLfloat value, int bits);

// Builds the border texel of texel code `code` (1 to 12) from a border
// colour, each component truncated after scaling to its size (32-bit
// components computed in double, every component saturated). False for a
// code that has none.
bool dsmBorderTexel(DWORD code, const GLfloat color[4], DsmBorderTexel& out);

// The fillers of one dimension: levels 0 to `highestLevel` of `texture`
// (levels without an image are passed over).
void _qlTalvorDSM_fillBorder1D(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel);
void _qlTalvorDSM_fillBorder2D(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel);
void _qlTalvorDSM_fillBorder3D(OglTextureObject* texture, const DsmBorderTexel& value, INT highestLevel);

// The shell of `texture` for dimension index 0, 1 or 2 under the
// parameters `params` up to level `maxLevel`: nothing when level 0 brings
// its own border, when no filter or wrap mode can read the shell, or when
// every wrap mode is GL_REPEAT.
void dsmFillTextureBorders(OglTextureObject* texture, INT dimension, const OglTextureParams& params,
                           INT maxLevel);
