// Lighting: the colour material, the materials, the light model with the
// shade model, and the eight lights.
#pragma once

#include "icd/ogl_context.h"

// Their values in a new context, as OpenGL 1.1 gives them.
void _qlOgl_initLightingDefaults(OglContext* ogl);
