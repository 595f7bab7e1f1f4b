// Per-fragment operations and frame-buffer control: alpha test, blending,
// logic op, depth, stencil, scissor, the draw buffer, the clear values and
// the write masks.
#pragma once

#include "core/ocm_context.h"
#include "icd/ogl_context.h"

// Their values in a new context; the draw buffer follows the visual (the
// back buffer when double-buffered), the stencil and index masks cover every
// bit of the pixel format.
void _qlOgl_initFragmentDefaults(OglContext* ogl, const OcmContext* ocm);
