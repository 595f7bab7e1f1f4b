// The current values and the current raster position (GL_CURRENT_BIT).
#pragma once

#include "icd/ogl_context.h"

// Their values in a new context.
void _qlOgl_initCurrentDefaults(OglContext* ogl);
