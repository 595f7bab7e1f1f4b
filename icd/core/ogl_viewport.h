// Viewport, depth range, clip planes and matrix mode.
#pragma once

#include "icd/ogl_context.h"

// The largest viewport width and height; larger ones are clamped to it.
inline constexpr GLsizei QL_MAX_VIEWPORT = 2048;

// Their values in a new context: GL_MODELVIEW, clip planes 0, depth range 0
// to 1; the viewport stays empty until the first make-current.
void _qlOgl_initViewportDefaults(OglContext* ogl);
