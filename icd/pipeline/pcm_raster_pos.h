// The raster position and the GL_RENDER pixel procedures.
//
// A raster position is computed by running it as a one-vertex GL_POINTS
// batch through the same stage pipeline as geometry, so that transformation,
// clipping, lighting, texture-coordinate generation and the texture matrix
// treat it exactly as they treat a point. The pixel procedures bring the
// derived state up to date and hand their arguments to the device module,
// which reads the raster position from the GL state.
#pragma once

#include "gl/gl.h"

// The raster position of an object-space position (x, y, z, w); always 0.
// The caller has refused the call between glBegin and glEnd.
int _qlPcm_rasterPosition(const GLfloat* position);

// Validate what is pending, then the device module's slot of the same name
// with the arguments unchanged.
void _qlPcm_renderBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                         const GLubyte* bitmap);
void _qlPcm_renderDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
void _qlPcm_renderCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
void _qlPcm_renderReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             GLvoid* pixels);
