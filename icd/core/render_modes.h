// Render modes and the visibility-test extension. Least form until the
// render modes are built.
#pragma once

#include "gl/gl.h"

// The visibility-test extension (handed out by DrvGetProcAddress).
void glVisibilityBufferQL(GLsizei size, GLubyte* buffer, GLboolean flag);
void glNextVisibilityTestQL();
