// The client vertex arrays: the pointer entries and glInterleavedArrays,
// which keep the array records and tell the device module what changed;
// the draws, which bracket their work with glBegin and glEnd and hand it to
// dispatch slots 336 to 338 (the software fills below, or the device
// module's own); glArrayElement; and the software fills, which convert whole
// runs of elements into the primitive cache.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_context.h"

// The arrays of a new context: no pointers, GL_FLOAT components (the edge
// flags bytes) of the OpenGL 1.1 default sizes, all disabled.
void _qlPcm_initVertexArrays(OglContext* ogl);

// The pointer entries. A format change (size, type or effective stride)
// waits for the next validation; a change of the pointer alone reaches the
// device module at once.
void _qlOgl_vertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void _qlOgl_normalPointer(GLenum type, GLsizei stride, const GLvoid* pointer);
void _qlOgl_colorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void _qlOgl_indexPointer(GLenum type, GLsizei stride, const GLvoid* pointer);
void _qlOgl_texCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer);
void _qlOgl_edgeFlagPointer(GLsizei stride, const GLvoid* pointer);
void _qlOgl_interleavedArrays(GLenum format, GLsizei stride, const GLvoid* pointer);

// The draws (dispatch slots 310 and 311, and glDrawArraySetQL, entry 350).
void _qlPcm_drawArrays(GLenum mode, GLint first, GLsizei count);
void _qlPcm_drawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices);
void _qlPcm_drawArraySetQL(GLenum mode, const GLint* starts, GLsizei n);

// glArrayElement on the software path (entries 1 and 120).
void _qlPcm_arrayElement(GLint i);

// The software fills of entries 117, 118 and 121, run between the glBegin
// and glEnd of a draw.
void _qlPcm_drawArraysVertices(GLint first, GLsizei count);
void _qlPcm_drawElementsVertices(GLsizei count, GLenum type, const GLvoid* indices);
void _qlPcm_drawArraySetVertices(GLenum mode, const GLint* starts, GLsizei n);
