// Lighting: the colour material, the materials, the light model with the
// shade model, and the eight lights. The entry points check and save what the
// attribute stack owes; the apply functions (also what glPopAttrib restores
// through) compare, store and mark. Nothing here calls the device module:
// validation at the next glBegin tells it what changed.
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// The lazily saved lighting parts among the pending attribute groups: the
// light model with the shade model, and each light (the bit of GL_LIGHT0
// shifted left by the light number). The colour material is saved at the
// push.
inline constexpr DWORD OGL_ATTRIB_LIGHT_MODEL = 0x200000;
inline constexpr DWORD OGL_ATTRIB_LIGHT0 = 0x400000;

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

void _qlOgl_applyColorMaterial(IcdContext* context, GLenum face, GLenum mode);
// The values are validated and, for the position and the spot direction,
// in eye space already.
void _qlOgl_applyLightfv(IcdContext* context, int light, GLenum pname, const GLfloat* values);
// A flag becomes 1 for any value but +-0 (a NaN gives 1).
void _qlOgl_applyLightModelfv(IcdContext* context, GLenum pname, const GLfloat* values);
void _qlOgl_applyShadeModel(IcdContext* context, GLenum mode);
