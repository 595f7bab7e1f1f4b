// Viewport, depth range, clip planes and matrix mode.
#include "core/ogl_viewport.h"

void _qlOgl_initViewportDefaults(OglContext* ogl) {
  ogl->transform = OglTransformState{GL_MODELVIEW, {}};
  ogl->viewport = OglViewport{0, 0, 0, 0, {0.0f, 1.0f}};
}
