// Render modes, the visibility-test extension and the client attribute
// stack. Least form for the entry points until the render modes are built.
#pragma once

#include "gl/gl.h"
#include "icd/ogl_context.h"

// The state of a new context: GL_RENDER, feedback type GL_2D, no buffers,
// empty name and client attribute stacks, visibility flag 1.
void _qlOgl_initRenderModeDefaults(OglContext* ogl);

// Writers for the output stages and the pixel entry points.
// Appends one token (and, for GL_POLYGON_TOKEN, the vertex count) and count
// values already in the feedback type's format; bounded by the buffer size.
void _qlOgl_feedbackWrite(GLenum token, GLint vertexCount, GLint count,
                          const GLfloat* values);
// Opens or widens the hit record of the current name stack.
void _qlOgl_selectHit(GLuint minDepth, GLuint maxDepth);
// Appends one word to the selection buffer; true when it did not fit.
bool _qlOgl_selectAppend(GLuint word);

// The visibility-test extension (handed out by DrvGetProcAddress).
void glVisibilityBufferQL(GLsizei size, GLubyte* buffer, GLboolean flag);
void glNextVisibilityTestQL();
