// GL errors: a context keeps the first error until glGetError reads it.
#pragma once

#include "gl/gl.h"

// Records a GL error in the calling thread's current context unless one is
// pending already; nothing without a context (DiPublicContext.setError).
void _qlOgl_setError(GLenum code);
// glGetError: the pending error, which is cleared; between glBegin and glEnd
// GL_INVALID_OPERATION is recorded and 0 answered.
GLenum _qlOgl_getError();
