// Capabilities, hints and the list base.
#include "core/ogl_enable.h"

void _qlOgl_initEnableDefaults(OglContext* ogl) {
  ogl->enable = OglEnableState{0, 0, 0, 0, OGL_ENABLE2_DITHER};
  for (GLenum& hint : ogl->hint.hints) hint = GL_DONT_CARE;
  ogl->list.listBase = 0;
}
