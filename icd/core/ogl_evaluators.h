// Evaluators: the one- and two-dimensional maps and their grids.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_context.h"

// The maps and grids of a new context: every map of order 1 over the domain
// 0 to 1 with its single default control point (pool 2), both grids (0, 1,
// 1); 0, or -1 when a control-point array cannot be allocated.
int _qlOgl_initEvaluators(OglContext* ogl);

// glGetMap: a map's control points (GL_COEFF), order (GL_ORDER) or domain
// (GL_DOMAIN); the integer form truncates. A null pointer is ignored.
void _qlOgl_getMapdv(GLenum target, GLenum query, GLdouble* v);
void _qlOgl_getMapfv(GLenum target, GLenum query, GLfloat* v);
void _qlOgl_getMapiv(GLenum target, GLenum query, GLint* v);
