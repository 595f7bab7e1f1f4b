// Capabilities, hints and the list base.
#include "core/ogl_enable.h"

#include "core/ogl_command.h"

void _qlOgl_initEnableDefaults(OglContext* ogl) {
  ogl->enable = OglEnableState{0, 0, 0, 0, OGL_ENABLE2_DITHER};
  for (GLenum& hint : ogl->hint.hints) hint = GL_DONT_CARE;
  ogl->list.listBase = 0;
}

void _qlOgl_listBase(GLuint base) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_applyListBase(context, base);
}

void _qlOgl_applyListBase(IcdContext* context, GLuint base) { context->ogl->list.listBase = base; }
