// Routines of later work that context creation and the first make-current
// call, in their least forms: each does only what lets the set-up run (most
// do nothing) and goes, line by line, when the routine itself is written.
#pragma once

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "win32/types.h"

// The replay of a list's vertex block (an entry of the immediate table):
// does nothing.
void _qlTalvorDSM_executeVertexBlock(GLuint flags, GLuint numVerts, GLuint vertexSize, const GLvoid* data,
                                     GLvoid* list);
