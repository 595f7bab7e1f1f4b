// Fog. The entry points check and save what the attribute stack owes; the
// apply function (also what glPopAttrib restores through) compares, stores
// and marks. Validation at the next glBegin tells the device module.
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// Its values in a new context: GL_EXP of density 1, linear range 0 to 1,
// colour and index 0.
void _qlOgl_initFogDefaults(OglContext* ogl);

// The scalar and integer forms check pname first (before the glBegin/glEnd
// test), convert and call the float-vector form, which does the checks.
void _qlOgl_fogf(GLenum pname, GLfloat param);
void _qlOgl_fogfv(GLenum pname, const GLfloat* params);
void _qlOgl_fogi(GLenum pname, GLint param);
void _qlOgl_fogiv(GLenum pname, const GLint* params);

// The values are validated and in stored form: the index already truncated
// and masked, the mode an enumerant as a float, the colour clamped.
void _qlOgl_applyFogfv(IcdContext* context, GLenum pname, const GLfloat* values);
