// Texture parameters, environment and coordinate generation.
#pragma once

#include "icd/ogl_context.h"

// Their values in a new context: GL_MODULATE with colour 0, eye-linear
// generation with the planes (1, 0, 0, 0) for S, (0, 1, 0, 0) for T and 0
// for R and Q, the default parameters for each target.
void _qlOgl_initTextureStateDefaults(OglContext* ogl);
