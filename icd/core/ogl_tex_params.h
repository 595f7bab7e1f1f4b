// Texture parameters, environment and coordinate generation: glTexParameter,
// glTexEnv and glTexGen in their scalar and vector forms (the float vector
// form is each one's core), and their apply functions, which compare, store
// and mark without checks (glPopAttrib restores through them).
#pragma once

#include "core/icd_internal.h"
#include "icd/ogl_context.h"

// Their values in a new context: GL_MODULATE with colour 0, eye-linear
// generation with the planes (1, 0, 0, 0) for S, (0, 1, 0, 0) for T and 0
// for R and Q, the default parameters for each target.
void _qlOgl_initTextureStateDefaults(OglContext* ogl);

void _qlOgl_texParameterf(GLenum target, GLenum pname, GLfloat param);
void _qlOgl_texParameteri(GLenum target, GLenum pname, GLint param);
void _qlOgl_texParameterfv(GLenum target, GLenum pname, const GLfloat* params);
void _qlOgl_texParameteriv(GLenum target, GLenum pname, const GLint* params);
void _qlOgl_texEnvf(GLenum target, GLenum pname, GLfloat param);
void _qlOgl_texEnvi(GLenum target, GLenum pname, GLint param);
void _qlOgl_texEnvfv(GLenum target, GLenum pname, const GLfloat* params);
void _qlOgl_texEnviv(GLenum target, GLenum pname, const GLint* params);
void _qlOgl_texGenf(GLenum coord, GLenum pname, GLfloat param);
void _qlOgl_texGeni(GLenum coord, GLenum pname, GLint param);
void _qlOgl_texGend(GLenum coord, GLenum pname, GLdouble param);
void _qlOgl_texGenfv(GLenum coord, GLenum pname, const GLfloat* params);
void _qlOgl_texGeniv(GLenum coord, GLenum pname, const GLint* params);
void _qlOgl_texGendv(GLenum coord, GLenum pname, const GLdouble* params);

// Stores a checked parameter of the object bound to the target (a texture
// target) in it and in the context's live copy: enumerants and flags as
// floats, the border colour as four floats. A changed value marks the
// parameter change (GL_GENERATE_MIPMAP marks nothing); a changed priority
// reaches the device module.
void _qlOgl_applyTexParameterfv(IcdContext* context, GLenum target, GLenum pname, const GLfloat* params);
// The environment (the target is not examined): the mode and the lighting
// value as floats, the colour as four floats.
void _qlOgl_applyTexEnvfv(IcdContext* context, GLenum target, GLenum pname, const GLfloat* params);
// Generation of one coordinate (GL_S to GL_Q): the mode as a float, a plane
// as four floats (an eye plane already in eye space).
void _qlOgl_applyTexGen(IcdContext* context, GLenum coord, GLenum pname, const GLfloat* params);
// The queries of this state. glGetTexEnv answers GL_TEXTURE_ENV only (the
// target is checked before the result pointer); glGetTexGen the mode and the
// planes of S, T, R, Q; glGetTexParameter the parameter block of the object
// bound to a target (no proxies), with GL_TEXTURE_RESIDENT from the device
// module. Integer forms map colours as GL maps them and truncate the other
// floats. A null result pointer is ignored.
void _qlOgl_getTexEnvfv(GLenum target, GLenum pname, GLfloat* params);
void _qlOgl_getTexEnviv(GLenum target, GLenum pname, GLint* params);
void _qlOgl_getTexGendv(GLenum coord, GLenum pname, GLdouble* params);
void _qlOgl_getTexGenfv(GLenum coord, GLenum pname, GLfloat* params);
void _qlOgl_getTexGeniv(GLenum coord, GLenum pname, GLint* params);
void _qlOgl_getTexParameterfv(GLenum target, GLenum pname, GLfloat* params);
void _qlOgl_getTexParameteriv(GLenum target, GLenum pname, GLint* params);
