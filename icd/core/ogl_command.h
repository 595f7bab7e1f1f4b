// The first step of every GL entry point of the client driver: the calling
// thread's context, and the refusal between glBegin and glEnd.
#pragma once

#include "core/icd_internal.h"
#include "core/ogl_error.h"

// Whether the context is between glBegin and glEnd.
inline bool _qlOgl_insideBegin(const IcdContext* context) {
  return (context->diPublic->stateFlags & DI_STATE_IN_BEGIN) != 0;
}

// The calling thread's context for a GL command; null without one, and
// between glBegin and glEnd, where GL_INVALID_OPERATION is recorded.
inline IcdContext* _qlOgl_commandContext() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return nullptr;
  if (_qlOgl_insideBegin(context)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return context;
}
