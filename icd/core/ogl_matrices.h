// The matrix stacks (modelview, projection, texture) and the matrix
// commands. The commands change only matrices and mark which stack changed;
// the device module hears of it at validation.
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The identity, with the flags of a fresh identity (identity, scale known,
// uniform scale).
void _qlOgl_matIdentity(OglMatrix* matrix);
// The stacks of a new context: each at depth one, each the identity, the
// modelview scale factor 1.
void _qlOgl_initMatrices(OglContext* ogl);

// The stack the matrix mode selects: its top matrix, its top modelview entry
// (null for the projection and texture stacks) and the state-change code of
// the stack.
struct OglMatrixTarget {
  OglMatrix* matrix;
  OglModelviewEntry* modelview;
  DWORD change;
};
OglMatrixTarget _qlOgl_currentMatrix(OglContext* ogl);

void _qlOgl_loadIdentity();
void _qlOgl_loadMatrixf(const GLfloat* m);
void _qlOgl_loadMatrixd(const GLdouble* m);
void _qlOgl_multMatrixf(const GLfloat* m);
void _qlOgl_multMatrixd(const GLdouble* m);
void _qlOgl_frustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
void _qlOgl_ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
void _qlOgl_rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void _qlOgl_rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
void _qlOgl_scalef(GLfloat x, GLfloat y, GLfloat z);
void _qlOgl_scaled(GLdouble x, GLdouble y, GLdouble z);
void _qlOgl_translatef(GLfloat x, GLfloat y, GLfloat z);
void _qlOgl_translated(GLdouble x, GLdouble y, GLdouble z);
void _qlOgl_pushMatrix();
void _qlOgl_popMatrix();
