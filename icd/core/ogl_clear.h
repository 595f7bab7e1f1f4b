// glClear, glAccum, glFinish and glFlush: checked here, done by the device
// module, with the software depth, stencil and accumulation buffers they
// need allocated first.
#pragma once

#include "gl/gl.h"

void _qlOgl_clear(GLbitfield mask);
void _qlOgl_accum(GLenum op, GLfloat value);
void _qlOgl_finish();
void _qlOgl_flush();
