// GL errors.
#include "core/ogl_error.h"

#include "core/ogl_command.h"
#include "icd/ogl_context.h"

void _qlOgl_setError(GLenum code) {
  // Always the calling thread's context: the mirrors may name another.
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  GLenum& pending = context->ogl->pendingError;
  if (pending == GL_NO_ERROR) pending = code;
}

GLenum _qlOgl_getError() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return GL_NO_ERROR;
  GLenum pending = context->ogl->pendingError;
  context->ogl->pendingError = GL_NO_ERROR;
  return pending;
}
