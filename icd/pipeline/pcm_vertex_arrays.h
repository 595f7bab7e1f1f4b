// The client vertex arrays.
#pragma once

#include "icd/ogl_context.h"

// The arrays of a new context: no pointers, GL_FLOAT components (the edge
// flags bytes) of the OpenGL 1.1 default sizes, all disabled.
void _qlPcm_initVertexArrays(OglContext* ogl);
