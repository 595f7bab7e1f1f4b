// Point, line and polygon rasterization state.
#pragma once

#include "icd/ogl_context.h"

// Their values in a new context: size and width 1, a solid stipple of
// repeat 1, back faces culled, counter-clockwise front faces, both faces
// filled, no offset, a solid polygon stipple.
void _qlOgl_initRasterizationDefaults(OglContext* ogl);
