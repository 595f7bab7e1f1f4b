// The matrix routines that the matrix commands, validation and the stages
// share: the product, the inverse, the normal matrix, the uniform-scale
// test, the viewport matrices and the carrying of vectors, points and planes
// through the current modelview. The classification bits of a matrix choose
// the shortcuts; the cache bits make the inverse, the normal matrix and the
// scale test run once per change of a matrix.
//
// Every routine computes in double precision from single-precision inputs
// and rounds each stored result once to single precision.
#pragma once

#include <cstddef>

#include "gl/gl.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The classification bits; a product keeps those of an identity operand's
// partner.
inline constexpr DWORD OGL_MAT_CLASSIFICATION =
    OGL_MAT_IDENTITY | OGL_MAT_DIAGONAL | OGL_MAT_AXIS_ROTATION | OGL_MAT_TRANSLATION;

// out = b x a in OpenGL terms (a applied first): glMultMatrix is (new,
// current, current). An identity operand makes the product a copy of the
// other (a is tested first) with that operand's classification; any other
// product is unclassified. The cache bits and OGL_MAT_CHANGED of out are
// cleared. out may be a or b.
void _qlOgl_matMul(const OglMatrix* a, const OglMatrix* b, OglMatrix* out);

// Makes inv the inverse of m, unless m says its inverse is known already, and
// then says so. A singular matrix gets its adjugate, undivided.
void _qlOgl_matInvert(OglMatrix* m, OglMatrix* inv);

// Makes the upper 3 x 3 of out the inverse of the upper 3 x 3 of m (the
// normal matrix, applied as its transpose), unless m says it is known, and
// then says so. Only those nine elements of out are written.
void _qlOgl_matNormalMatrix(OglMatrix* m, OglMatrix* out);

// Whether the entry's first three columns have the same squared length
// (within 0.001 times that of the first, inclusive): 1 or 0. The test runs
// once per change; it sets the entry's scale factor to the length of the
// first column (1 for an identity, axis rotation or translation).
int _qlOgl_matUniformScale(OglModelviewEntry* entry);

// Recomputes OglContext.viewportMatrix and OglContext.deviceViewportMatrix
// from the viewport, the depth range and the device description's viewport
// constants.
void _qlOgl_updateViewportMatrices(IcdContext* context);

// A point and a plane through any matrix: the matrix times the point v; the
// row vector p times the matrix.
void _qlOgl_matPoint(const OglMatrix* matrix, const GLfloat* v, GLfloat* out);
void _qlOgl_matPlane(const OglMatrix* matrix, const GLfloat* p, GLfloat* out);

// A vector, a point and a plane through the current modelview: the upper
// 3 x 3 times v; the matrix times v; the row vector p times the inverse (the
// inverse is made and kept with the top modelview entry).
void _qlOgl_modelviewVector3(const OglContext* ogl, const GLfloat* v, GLfloat* out);
void _qlOgl_modelviewPoint(const OglContext* ogl, const GLfloat* v, GLfloat* out);
void _qlOgl_modelviewPlane(OglContext* ogl, const GLfloat* p, GLfloat* out);

// The unit vector of (x, y, z) by an approximate reciprocal square root (a
// relative error of a few millionths); a vector whose squared length rounds
// to exactly 1 is kept as it is; a squared length that is not above 0 (or is
// a NaN) gives (0, 0, 0). in and out may be the same.
void _qlOgl_normalize3(const GLfloat* in, GLfloat* out);
// _qlOgl_normalize3 of `count` vectors held as three rows (the x, y and z of
// each), in place and two at a time: every result bit for bit the same.
void _qlOgl_normalize3Rows(std::size_t count, GLfloat* x, GLfloat* y, GLfloat* z);
