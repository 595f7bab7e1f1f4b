// Capabilities, hints and the list base.
#pragma once

#include "icd/ogl_context.h"

// Their values in a new context: dithering on and nothing else, every hint
// GL_DONT_CARE, list base 0.
void _qlOgl_initEnableDefaults(OglContext* ogl);
