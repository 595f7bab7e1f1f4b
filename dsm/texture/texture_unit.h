// The texture unit's words that follow from the bound texture's texel code:
// the border colour word and the environment's colour and alpha codes.
#pragma once

#include "gl/gl.h"
#include "win32/types.h"

// The border colour word of texel code `code` (components truncated from
// c x 255 or c x 65535); 0 for a code without one.
DWORD dsmPackBorderColor(DWORD code, const GLfloat color[4]);

// The environment word after a change of GL_TEXTURE_ENV_MODE or of the
// texel code: the colour code (bits 20-22) and the alpha code (bits 24-26)
// of `mode` for `code`, unchanged where the pair has none; bit 17 cleared,
// bit 16 set.
DWORD dsmTexEnvWord(DWORD word, GLenum mode, DWORD code);
