// Per-fragment operations and frame-buffer control.
#include "core/ogl_fragment.h"

void _qlOgl_initFragmentDefaults(OglContext* ogl, const OcmContext* ocm) {
  bool doubleBuffered = ogl->visual.doubleBuffer != 0;
  ogl->colorBuffer = OglColorBufferState{
      doubleBuffered ? GLenum{GL_BACK_LEFT} : GLenum{GL_FRONT_LEFT},
      doubleBuffered ? GLenum{GL_BACK} : GLenum{GL_FRONT},
      GL_ALWAYS,
      0.0f,
      GL_ONE,
      GL_ZERO,
      GL_COPY,
      {0.0f, 0.0f, 0.0f, 0.0f},
      {1, 1, 1, 1},
      0,
      ocm->indexBits,
  };
  ogl->depth = OglDepthState{GL_LESS, 1.0f, 1};
  ogl->stencil = OglStencilState{GL_ALWAYS, ocm->stencilMax, 0, {GL_KEEP, GL_KEEP, GL_KEEP}, 0, ocm->stencilMax};
  ogl->scissor = OglScissorState{{0, 0, 0, 0}};
  ogl->accum = OglAccumState{{0.0f, 0.0f, 0.0f, 0.0f}};
}
