// The matrix stacks: modelview, projection and texture.
#pragma once

#include "icd/ogl_context.h"

// The identity, with the flags of a fresh identity (identity, scale known,
// uniform scale).
void _qlOgl_matIdentity(OglMatrix* matrix);
// The stacks of a new context: each at depth one, each the identity, the
// modelview scale factor 1.
void _qlOgl_initMatrices(OglContext* ogl);
