// The attribute stack's side of the state setters.
#pragma once

#include "icd/ogl_context.h"

// Copies the state of the owed groups among `groups` (bits of
// OglContext.attribPendingMask) into the entries that owe them, before a
// setter changes that state.
void _qlOgl_attribSaveOwed(OglContext* ogl, DWORD groups);
