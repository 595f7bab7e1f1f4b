// Lighting: the colour material, the materials, the light model with the
// shade model, and the eight lights. The entry points check and save what the
// attribute stack owes; the apply functions (also what glPopAttrib restores
// through) compare, store and mark. Nothing here calls the device module:
// validation at the next glBegin tells it what changed.
#pragma once

#include "core/ogl_attrib_stack.h"  // the lighting parts of the attribute groups
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// Their values in a new context, as OpenGL 1.1 gives them.
void _qlOgl_initLightingDefaults(OglContext* ogl);

void _qlOgl_colorMaterial(GLenum face, GLenum mode);
// The scalar and integer forms check pname first (before the glBegin/glEnd
// test), convert and call the float-vector form, which does the checks.
void _qlOgl_lightf(GLenum light, GLenum pname, GLfloat param);
void _qlOgl_lightfv(GLenum light, GLenum pname, const GLfloat* params);
void _qlOgl_lighti(GLenum light, GLenum pname, GLint param);
void _qlOgl_lightiv(GLenum light, GLenum pname, const GLint* params);
void _qlOgl_lightModelf(GLenum pname, GLfloat param);
void _qlOgl_lightModelfv(GLenum pname, const GLfloat* params);
void _qlOgl_lightModeli(GLenum pname, GLint param);
void _qlOgl_lightModeliv(GLenum pname, const GLint* params);
void _qlOgl_shadeModel(GLenum mode);

// glGetLight and glGetMaterial: the stored values (position and spot
// direction in eye space); the integer forms map colours as GL maps them and
// truncate the other values. The materials are read after the vertex path
// delivered its last ones; GL_FRONT_AND_BACK is refused.
void _qlOgl_getLightfv(GLenum light, GLenum pname, GLfloat* params);
void _qlOgl_getLightiv(GLenum light, GLenum pname, GLint* params);
void _qlOgl_getMaterialfv(GLenum face, GLenum pname, GLfloat* params);
void _qlOgl_getMaterialiv(GLenum face, GLenum pname, GLint* params);

void _qlOgl_applyColorMaterial(IcdContext* context, GLenum face, GLenum mode);
// The values are validated and, for the position and the spot direction,
// in eye space already.
void _qlOgl_applyLightfv(IcdContext* context, int light, GLenum pname, const GLfloat* values);
// Every parameter of a light from a saved record, through
// _qlOgl_applyLightfv (position and spot direction as stored, in eye space).
void _qlOgl_applyLight(IcdContext* context, int light, const OglLight& saved);
// A flag becomes 1 for any value but +-0 (a NaN gives 1).
void _qlOgl_applyLightModelfv(IcdContext* context, GLenum pname, const GLfloat* values);
void _qlOgl_applyShadeModel(IcdContext* context, GLenum mode);
