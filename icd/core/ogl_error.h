// Recording GL errors. Least form until the GL error record is built.
#pragma once

#include "gl/gl.h"

// Records a GL error for the current context unless one is recorded already
// (DiPublicContext.setError).
void _qlOgl_setError(GLenum code);
