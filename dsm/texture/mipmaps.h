// Mipmap generation: the chain built in texture memory when the texture
// lives there, else box-filtered in software from level 0 into the level
// images that follow it.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_texture.h"
#include "win32/types.h"

// The generateMipmaps slot: 1 when the chain was built in texture memory.
INT _qlTalvorDSM_generateMipmaps(OglTextureObject* texture);

// The software build: levels 1 to levelCount - 1 from level 0, each texel
// component the rounded mean of the 2 x 2 texels it covers (a side of 1
// and 1D textures use their row or column twice).
void dsmBuildMipmaps(OglTextureObject* texture);
