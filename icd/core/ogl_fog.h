// Fog.
#pragma once

#include "icd/ogl_context.h"

// Its values in a new context: GL_EXP of density 1, linear range 0 to 1,
// colour and index 0.
void _qlOgl_initFogDefaults(OglContext* ogl);
