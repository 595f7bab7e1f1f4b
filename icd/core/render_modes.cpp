// Render modes (least form for the entry points).
#include "core/render_modes.h"

void _qlOgl_initRenderModeDefaults(OglContext* ogl) {
  ogl->renderMode = GL_RENDER;
  ogl->feedbackType = GL_2D;
  ogl->feedbackSize = 0;
  ogl->feedbackOverflow = 0;
  ogl->feedbackBuffer = nullptr;
  ogl->feedbackCursor = nullptr;
  ogl->nameDepth = 0;
  ogl->hitOpen = 0;
  ogl->hitCount = 0;
  ogl->selectSize = 0;
  ogl->selectOverflow = 0;
  ogl->selectBuffer = nullptr;
  ogl->selectCursor = nullptr;
  ogl->hitRecord = nullptr;
  ogl->visibilitySize = 0;
  ogl->visibilityCount = 0;
  ogl->visibilityBuffer = nullptr;
  ogl->visibilityOverflow = 0;
  ogl->visibilityFlag = 1;
  ogl->visibilityStatus = 0;
  ogl->clientAttribDepth = 0;
}

void glVisibilityBufferQL(GLsizei, GLubyte*, GLboolean) {}

void glNextVisibilityTestQL() {}
