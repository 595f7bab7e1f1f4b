// Render modes (GL_RENDER, GL_FEEDBACK, GL_SELECT) with the feedback and
// selection buffers, the name stack and glPassThrough; the visibility-test
// extension; the client attribute stack.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_context.h"

// The state of a new context: GL_RENDER, feedback type GL_2D, no buffers,
// empty name and client attribute stacks, visibility flag 1.
void _qlOgl_initRenderModeDefaults(OglContext* ogl);

// The immediate entry points.
GLint _qlOgl_renderMode(GLenum mode);
void _qlOgl_feedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer);
void _qlOgl_passThrough(GLfloat token);
void _qlOgl_selectBuffer(GLsizei size, GLuint* buffer);
void _qlOgl_initNames();
void _qlOgl_loadName(GLuint name);
void _qlOgl_pushName(GLuint name);
void _qlOgl_popName();
void _qlOgl_pushClientAttrib(GLbitfield mask);
void _qlOgl_popClientAttrib();

// Writers for the output stages and the pixel entry points. They run inside
// a batch (between glBegin and glEnd too) on the calling thread's context.
// Appends one token (and, for GL_POLYGON_TOKEN, the vertex count) and count
// values already in the feedback type's format; bounded by the buffer size
// (a missing buffer has size 0).
void _qlOgl_feedbackWrite(GLenum token, GLint vertexCount, GLint count, const GLfloat* values);
// Opens or widens the hit record of the current name stack.
void _qlOgl_selectHit(GLuint minDepth, GLuint maxDepth);
// Appends one word to the selection buffer; true when it did not fit.
bool _qlOgl_selectAppend(GLuint word);

// The visibility-test extension (handed out by DrvGetProcAddress).
void glVisibilityBufferQL(GLsizei size, GLubyte* buffer, GLboolean flag);
void glNextVisibilityTestQL();
