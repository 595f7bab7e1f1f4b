// Evaluators: the one- and two-dimensional maps and their grids.
#pragma once

#include "gl/gl.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The maps and grids of a new context: every map of order 1 over the domain
// 0 to 1 with its single default control point (pool 2), both grids (0, 1,
// 1); 0, or -1 when a control-point array cannot be allocated.
int _qlOgl_initEvaluators(OglContext* ogl);

// The highest order of a map (GL_MAX_EVAL_ORDER).
inline constexpr GLint OGL_MAX_EVAL_ORDER = 30;

// The values per control point of a GL_MAP1_ or GL_MAP2_ target, -1 for
// anything else (a list sizes the control points it copies by it).
int _qlOgl_mapComponents(GLenum target);

// glMap1 and glMap2. A stride shorter than the target's components is
// refused after the order and domain were taken: the map keeps its old
// control points as far as the new array holds them, the rest zero. The new
// array is allocated before anything changes; without memory the map stays
// as it was (GL_OUT_OF_MEMORY).
void _qlOgl_map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void _qlOgl_map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points);
void _qlOgl_map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                  GLint vstride, GLint vorder, const GLfloat* points);
void _qlOgl_map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                  GLint vstride, GLint vorder, const GLdouble* points);
void _qlOgl_mapGrid1f(GLint un, GLfloat u1, GLfloat u2);
void _qlOgl_mapGrid1d(GLint un, GLdouble u1, GLdouble u2);
void _qlOgl_mapGrid2f(GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2);
void _qlOgl_mapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2);
// The grids stored without checks (glPopAttrib).
void _qlOgl_applyMapGrid1f(IcdContext* context, GLint n, GLfloat u1, GLfloat u2);
void _qlOgl_applyMapGrid2f(IcdContext* context, GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2);

// Evaluation: the enabled maps at a parameter, sent as glColor4fv or
// glIndexf, glNormal3fv, glTexCoordNfv and glVertex3fv or glVertex4fv
// through the exported entry points, so that they take whatever path the
// table selects. Every command sends the current colour (or index), normal
// and texture coordinates again when it is done. The meshes count their
// grid indices in 64 bits.
void _qlOgl_evalCoord1Core(GLfloat u);
void _qlOgl_evalCoord2Core(GLfloat u, GLfloat v);
void _qlOgl_evalCoord1f(GLfloat u);
void _qlOgl_evalCoord1fv(const GLfloat* u);
void _qlOgl_evalCoord1d(GLdouble u);
void _qlOgl_evalCoord1dv(const GLdouble* u);
void _qlOgl_evalCoord2f(GLfloat u, GLfloat v);
void _qlOgl_evalCoord2fv(const GLfloat* u);
void _qlOgl_evalCoord2d(GLdouble u, GLdouble v);
void _qlOgl_evalCoord2dv(const GLdouble* u);
void _qlOgl_evalPoint1(GLint i);
void _qlOgl_evalPoint2(GLint i, GLint j);
void _qlOgl_evalMesh1(GLenum mode, GLint i1, GLint i2);
void _qlOgl_evalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2);
// glGetMap: a map's control points (GL_COEFF), order (GL_ORDER) or domain
// (GL_DOMAIN); the integer form truncates. A null pointer is ignored.
void _qlOgl_getMapdv(GLenum target, GLenum query, GLdouble* v);
void _qlOgl_getMapfv(GLenum target, GLenum query, GLfloat* v);
void _qlOgl_getMapiv(GLenum target, GLenum query, GLint* v);
