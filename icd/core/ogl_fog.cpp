// Fog.
#include "core/ogl_fog.h"

void _qlOgl_initFogDefaults(OglContext* ogl) {
  ogl->fog = OglFogState{GL_EXP, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, 0.0f, 1.0f};
}
