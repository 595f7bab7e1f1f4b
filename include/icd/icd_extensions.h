// The extension functions the client driver hands out through
// DrvGetProcAddress (and so through wglGetProcAddress), in the order the
// names are compared:
//   X(name, returnType, params)
// A caller casts the procedure it gets to PFN_<name>.
#pragma once

#include "gl/gl.h"

// A buffer region's handle: valid on the thread whose context made it.
struct BufferRegion;

// clang-format off
#define QL_ICD_EXTENSIONS(X) \
  X(glTexImage3DEXT, void, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const GLvoid* pixels)) \
  X(glTexSubImage3DEXT, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid* pixels)) \
  X(glGetHardwareBufferQLEXT, GLint, ()) \
  X(glCreateSurfaceQLEXT, GLint, (void** surface, GLuint bufferMask)) \
  X(glSaveSurfaceQLEXT, GLint, (void* surface, GLint x, GLint y, GLsizei width, GLsizei height, GLuint bufferMask)) \
  X(glRestoreSurfaceQLEXT, GLint, (void* surface, GLint x, GLint y, GLsizei width, GLsizei height, GLuint bufferMask)) \
  X(glFreeSurfaceQLEXT, GLint, (void* surface)) \
  X(glNewBufferRegion, BufferRegion*, (GLenum type)) \
  X(glReadBufferRegion, void, (BufferRegion* region, GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(glDrawBufferRegion, void, (BufferRegion* region, GLint x, GLint y, GLsizei width, GLsizei height, GLint xDest, GLint yDest)) \
  X(glDeleteBufferRegion, void, (BufferRegion* region)) \
  X(glBufferRegionEnabled, GLint, ()) \
  X(glAddSwapHintRectWIN, void, (GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(glPolygonOffsetEXT, void, (GLfloat factor, GLfloat bias)) \
  X(glDrawArraySetQL, void, (GLenum mode, const GLint* starts, GLsizei n)) \
  X(glValidBackBufferHint, GLboolean, (GLint x, GLint y, GLsizei width, GLsizei height)) \
  X(glWindowBackBufferHint, void, ()) \
  X(glQLKTXVertexArray, void, (const GLfloat* vertices, const GLfloat* normals, const GLfloat* texCoords, const GLuint* vertexIndices, const GLuint* normalIndices, const GLuint* texCoordIndices, GLint count, GLint withTexCoords)) \
  X(glVisibilityBufferQL, void, (GLsizei size, GLubyte* buffer, GLboolean flag)) \
  X(glNextVisibilityTestQL, void, ())
// clang-format on

#define QL_ICD_EXTENSION_TYPE(name, returnType, params) using PFN_##name = returnType(*) params;
QL_ICD_EXTENSIONS(QL_ICD_EXTENSION_TYPE)
#undef QL_ICD_EXTENSION_TYPE

// Names DrvGetProcAddress knows.
inline constexpr int QL_ICD_EXTENSION_COUNT = 20;
