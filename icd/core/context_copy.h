// Copying GL state between contexts by attribute mask (DrvCopyContext).
#pragma once

#include "gl/gl.h"
#include "icd/ogl_context.h"

// Copies the attribute groups of the mask from source into destination and
// merges the groups' enable bits, after the destination's owed attribute
// saves of those groups. Texture parameter blocks keep the destination's
// names.
void _qlOgl_copyContext(const OglContext* source, OglContext* destination, GLbitfield mask);
