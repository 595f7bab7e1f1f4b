// The extension functions that DrvGetProcAddress hands out. Most are front
// ends of device-module slots; without a current context they do nothing and
// return 0.
#pragma once

#include "gl/gl.h"
#include "icd/icd_extensions.h"
#include "win32/types.h"

// A buffer region (pool 2 of the context that made it).
struct BufferRegion {
  DWORD bufferMask;  // 1 << the region's type
  void* surface;     // the device module's surface holding the saved pixels; null while none
  GLint x;           // the rectangle last saved, kept only without PFD_SWAP_COPY
  GLint y;
  GLsizei width;
  GLsizei height;
};

// The device's buffers: 0 unless it has the back and the depth buffer, then
// 3 with texture-mapping hardware, else 1.
GLint glGetHardwareBufferQLEXT();
// Surfaces: each calls its module slot and returns 1.
GLint glCreateSurfaceQLEXT(void** surface, GLuint bufferMask);
GLint glSaveSurfaceQLEXT(void* surface, GLint x, GLint y, GLsizei width, GLsizei height, GLuint bufferMask);
GLint glRestoreSurfaceQLEXT(void* surface, GLint x, GLint y, GLsizei width, GLsizei height, GLuint bufferMask);
GLint glFreeSurfaceQLEXT(void* surface);
// Buffer regions: saved and restored rectangles of a window's buffers.
BufferRegion* glNewBufferRegion(GLenum type);
void glReadBufferRegion(BufferRegion* region, GLint x, GLint y, GLsizei width, GLsizei height);
void glDrawBufferRegion(BufferRegion* region, GLint x, GLint y, GLsizei width, GLsizei height, GLint xDest,
                        GLint yDest);
void glDeleteBufferRegion(BufferRegion* region);
GLint glBufferRegionEnabled();
// Swap hints.
void glAddSwapHintRectWIN(GLint x, GLint y, GLsizei width, GLsizei height);
GLboolean glValidBackBufferHint(GLint x, GLint y, GLsizei width, GLsizei height);
// glPolygonOffset with the bias in units of a 24-bit depth buffer's range.
void glPolygonOffsetEXT(GLfloat factor, GLfloat bias);
