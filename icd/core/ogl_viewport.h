// Viewport, depth range, clip planes and matrix mode. The entry points check
// and save what the attribute stack owes; the apply functions (also what
// glPopAttrib restores through) compare, store and mark.
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The largest viewport width and height; larger ones are clamped to it.
inline constexpr GLsizei QL_MAX_VIEWPORT = 2048;

// Their values in a new context: GL_MODELVIEW, clip planes 0, depth range 0
// to 1; the viewport stays empty until the first make-current.
void _qlOgl_initViewportDefaults(OglContext* ogl);

void _qlOgl_matrixMode(GLenum mode);
void _qlOgl_viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void _qlOgl_depthRange(GLclampd zNear, GLclampd zFar);
void _qlOgl_clipPlane(GLenum plane, const GLdouble* equation);

// The stored eye-space coefficients of a plane; a null pointer is ignored.
void _qlOgl_getClipPlane(GLenum plane, GLdouble* equation);

void _qlOgl_applyMatrixMode(IcdContext* context, GLenum mode);
void _qlOgl_applyViewport(IcdContext* context, GLint x, GLint y, GLsizei width, GLsizei height);
void _qlOgl_applyDepthRange(IcdContext* context, GLfloat zNear, GLfloat zFar);
// The plane is in eye space already.
void _qlOgl_applyClipPlane(IcdContext* context, int index, const GLfloat* plane);
