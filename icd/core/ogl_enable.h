// Capabilities, hints and the list base.
#pragma once

#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// Their values in a new context: dithering on and nothing else, every hint
// GL_DONT_CARE, list base 0.
void _qlOgl_initEnableDefaults(OglContext* ogl);

// glListBase: refused between glBegin and glEnd; no notice and no pending
// save (glPushAttrib saves the list base at once).
void _qlOgl_listBase(GLuint base);
void _qlOgl_applyListBase(IcdContext* context, GLuint base);
