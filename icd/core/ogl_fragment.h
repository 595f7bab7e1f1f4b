// Per-fragment operations and frame-buffer control: alpha test, blending,
// logic op, depth, stencil, scissor, the draw buffer, the clear values and
// the write masks. The client driver keeps this state and tells the device
// module, which performs every fragment operation; nothing here marks the
// vertex pipeline. The entry points check and save what the attribute stack
// owes; the apply functions (also what glPopAttrib restores through) take
// checked values, compare, and store and notify only on a change.
#pragma once

#include "core/ocm_context.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// Their values in a new context; the draw buffer follows the visual (the
// back buffer when double-buffered), the stencil and index masks cover every
// bit of the pixel format.
void _qlOgl_initFragmentDefaults(OglContext* ogl, const OcmContext* ocm);

// The software colour buffers behind a draw or read buffer as resolved
// (allocation bits: 0x1 front left, 0x2 back left, 0x4 front right, 0x8
// back right, 0x100 << i auxiliary buffer i); 0 for GL_NONE.
DWORD _qlOgl_bufferMask(GLenum buffer);
// Whether the visual has auxiliary buffer `buffer` (GL_AUX0 to GL_AUX3).
bool _qlOgl_hasAuxBuffer(const OglVisual& visual, GLenum buffer);
// Allocates the software colour buffers behind a resolved buffer that are
// still to be allocated and tells the device module once; false after
// recording GL_OUT_OF_MEMORY (what was allocated before the failure stays).
bool _qlOgl_allocateColorBuffers(IcdContext* context, GLenum buffer);

void _qlOgl_alphaFunc(GLenum func, GLclampf ref);
void _qlOgl_blendFunc(GLenum sfactor, GLenum dfactor);
void _qlOgl_logicOp(GLenum opcode);
void _qlOgl_depthFunc(GLenum func);
void _qlOgl_scissor(GLint x, GLint y, GLsizei width, GLsizei height);
void _qlOgl_stencilFunc(GLenum func, GLint ref, GLuint mask);
void _qlOgl_stencilOp(GLenum fail, GLenum zfail, GLenum zpass);
void _qlOgl_drawBuffer(GLenum mode);
void _qlOgl_clearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void _qlOgl_clearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void _qlOgl_clearDepth(GLclampd depth);
void _qlOgl_clearIndex(GLfloat c);
void _qlOgl_clearStencil(GLint s);
void _qlOgl_colorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void _qlOgl_depthMask(GLboolean flag);
void _qlOgl_indexMask(GLuint mask);
void _qlOgl_stencilMask(GLuint mask);

void _qlOgl_applyAlphaFunc(IcdContext* context, GLenum func, GLfloat ref);
void _qlOgl_applyBlendFunc(IcdContext* context, GLenum sfactor, GLenum dfactor);
void _qlOgl_applyLogicOp(IcdContext* context, GLenum opcode);
void _qlOgl_applyDepthFunc(IcdContext* context, GLenum func);
void _qlOgl_applyScissor(IcdContext* context, GLint x, GLint y, GLsizei width, GLsizei height);
void _qlOgl_applyStencilFunc(IcdContext* context, GLenum func, GLint ref, GLuint mask);
void _qlOgl_applyStencilOp(IcdContext* context, GLenum fail, GLenum zfail, GLenum zpass);
// Stores the argument always, the resolved buffer (notified) on a change;
// allocates nothing.
void _qlOgl_applyDrawBuffer(IcdContext* context, GLenum resolved, GLenum argument);
void _qlOgl_applyClearAccum(IcdContext* context, const GLfloat* rgba);
void _qlOgl_applyClearColor(IcdContext* context, const GLfloat* rgba);
// Compared in double precision, stored in single precision.
void _qlOgl_applyClearDepth(IcdContext* context, GLclampd depth);
void _qlOgl_applyClearIndex(IcdContext* context, GLint index);
void _qlOgl_applyClearStencil(IcdContext* context, GLint s);
// The flags as 0 or 1, in argument order; stored red, blue, green, alpha.
void _qlOgl_applyColorMask(IcdContext* context, BYTE red, BYTE green, BYTE blue, BYTE alpha);
void _qlOgl_applyDepthMask(IcdContext* context, BYTE flag);
void _qlOgl_applyIndexMask(IcdContext* context, GLuint mask);
void _qlOgl_applyStencilMask(IcdContext* context, GLuint mask);
