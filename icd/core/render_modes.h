// Render modes, the visibility-test extension and the client attribute
// stack. Least form for the entry points until the render modes are built.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_context.h"

// The state of a new context: GL_RENDER, feedback type GL_2D, no buffers,
// empty name and client attribute stacks, visibility flag 1.
void _qlOgl_initRenderModeDefaults(OglContext* ogl);

// The visibility-test extension (handed out by DrvGetProcAddress).
void glVisibilityBufferQL(GLsizei size, GLubyte* buffer, GLboolean flag);
void glNextVisibilityTestQL();
