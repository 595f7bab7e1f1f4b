// The steps that every GL state setter of the client driver shares: the
// calling thread's context with the refusal between glBegin and glEnd, the
// save of an attribute group that the attribute stack still owes, and the
// comparison with the stored value. What is left in a setter is its own
// checks and what it marks and notifies.
#pragma once

#include <algorithm>
#include <type_traits>

#include "core/icd_internal.h"
#include "core/ogl_attrib_stack.h"
#include "core/ogl_error.h"
#include "icd/ogl_context.h"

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

// Stores one value unless it equals the stored one (compared with ==);
// whether it changed.
template <typename T>
bool _qlOgl_storeChanged(T& stored, std::type_identity_t<T> value) {
  if (stored == value) return false;
  stored = value;
  return true;
}

// Before a setter changes the state of an attribute group (a GL_*_BIT, or a
// lighting part): the entry that still owes the group gets its copy first.
inline void _qlOgl_saveOwedGroup(OglContext* ogl, DWORD group) {
  if ((ogl->attribPendingMask & group) != 0) _qlOgl_attribSaveOwed(ogl, group);
}

// Stores N values unless each equals its stored one (compared with ==, so
// that -0 equals 0 and a NaN never equals anything); whether they changed.
template <typename T, std::size_t N>
bool _qlOgl_storeChanged(T (&stored)[N], const T* values) {
  if (std::equal(values, values + N, stored)) return false;
  std::copy(values, values + N, stored);
  return true;
}
