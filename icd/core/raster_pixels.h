// The raster position, rectangles and pixel operations: glRasterPos (24
// forms), glRect (8 forms), glBitmap, glDrawPixels, glCopyPixels and
// glReadPixels. Each checks its arguments and the render mode; in GL_RENDER
// the depth or stencil buffer an image needs is allocated in software on
// its first use, and the GL_RENDER pixel procedures take the call.
#pragma once

#include "gl/gl.h"
#include "icd/gl_exports.h"

// Every glRasterPos form: X(letters, components, argument type).
// clang-format off
#define QL_OGL_RASTER_POS_FORMS(X) \
  X(2d, 2, GLdouble) X(2f, 2, GLfloat) X(2i, 2, GLint) X(2s, 2, GLshort) \
  X(3d, 3, GLdouble) X(3f, 3, GLfloat) X(3i, 3, GLint) X(3s, 3, GLshort) \
  X(4d, 4, GLdouble) X(4f, 4, GLfloat) X(4i, 4, GLint) X(4s, 4, GLshort)
// Every glRect form: X(letter, argument type).
#define QL_OGL_RECT_FORMS(X) X(d, GLdouble) X(f, GLfloat) X(i, GLint) X(s, GLshort)
// clang-format on

#define QL_OGL_RASTER_POS_PARAMS_2(T) T x, T y
#define QL_OGL_RASTER_POS_PARAMS_3(T) T x, T y, T z
#define QL_OGL_RASTER_POS_PARAMS_4(T) T x, T y, T z, T w
#define QL_OGL_DECLARE_RASTER_POS(LETTERS, COUNT, TYPE)                   \
  void _qlOgl_rasterPos##LETTERS(QL_OGL_RASTER_POS_PARAMS_##COUNT(TYPE)); \
  void _qlOgl_rasterPos##LETTERS##v(const TYPE* v);
QL_OGL_RASTER_POS_FORMS(QL_OGL_DECLARE_RASTER_POS)
#undef QL_OGL_DECLARE_RASTER_POS

#define QL_OGL_DECLARE_RECT(LETTER, TYPE)                           \
  void _qlOgl_rect##LETTER(TYPE x1, TYPE y1, TYPE x2, TYPE y2); \
  void _qlOgl_rect##LETTER##v(const TYPE* v1, const TYPE* v2);
QL_OGL_RECT_FORMS(QL_OGL_DECLARE_RECT)
#undef QL_OGL_DECLARE_RECT

// The polygon glRect makes, through the exported glBegin, glVertex2 of the
// rectangle's type and glEnd, so that it takes whatever path the table
// selects.
inline void _qlOgl_rectVertex(GLdouble x, GLdouble y) { glVertex2d(x, y); }
inline void _qlOgl_rectVertex(GLfloat x, GLfloat y) { glVertex2f(x, y); }
inline void _qlOgl_rectVertex(GLint x, GLint y) { glVertex2i(x, y); }
inline void _qlOgl_rectVertex(GLshort x, GLshort y) { glVertex2s(x, y); }
template <typename T>
void _qlOgl_rectPolygon(T x1, T y1, T x2, T y2) {
  glBegin(GL_POLYGON);
  _qlOgl_rectVertex(x1, y1);
  _qlOgl_rectVertex(x2, y1);
  _qlOgl_rectVertex(x2, y2);
  _qlOgl_rectVertex(x1, y2);
  glEnd();
}

void _qlOgl_bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                   const GLubyte* bitmap);
void _qlOgl_drawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void _qlOgl_copyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
void _qlOgl_readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       GLvoid* pixels);

// Writes a pixel token (GL_BITMAP_TOKEN, GL_DRAW_PIXEL_TOKEN or
// GL_COPY_PIXEL_TOKEN) with the raster position as its vertex, in the
// values the feedback type asks for.
void _qlOgl_feedbackPixelToken(GLenum token);
