// Texture parameters, environment and coordinate generation.
#pragma once

#include "icd/ogl_context.h"

// Their values in a new context: GL_MODULATE with colour 0, eye-linear
// generation with the planes (1, 0, 0, 0) for S, (0, 1, 0, 0) for T and 0
// for R and Q, the default parameters for each target.
void _qlOgl_initTextureStateDefaults(OglContext* ogl);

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
