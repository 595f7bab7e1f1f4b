// Render modes (least form for the entry points).
#include "core/render_modes.h"

#include "core/ogl_command.h"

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

void _qlOgl_feedbackWrite(GLenum token, GLint vertexCount, GLint count,
                          const GLfloat* values) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  // Each write checks the cursor first; a missing buffer has size 0.
  auto put = [ogl](GLfloat value) {
    if (ogl->feedbackOverflow) return false;
    if (ogl->feedbackBuffer == nullptr ||
        ogl->feedbackCursor >= ogl->feedbackBuffer + ogl->feedbackSize) {
      ogl->feedbackOverflow = 1;
      return false;
    }
    *ogl->feedbackCursor++ = value;
    return true;
  };
  if (!put(static_cast<GLfloat>(token))) return;
  if (token == GL_POLYGON_TOKEN && !put(static_cast<GLfloat>(vertexCount))) return;
  for (GLint i = 0; i < count; ++i)
    if (!put(values[i])) return;
}

bool _qlOgl_selectAppend(GLuint word) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || context->ogl->selectOverflow) return true;
  OglContext* ogl = context->ogl;
  if (ogl->selectBuffer != nullptr &&
      ogl->selectCursor < ogl->selectBuffer + ogl->selectSize) {
    *ogl->selectCursor++ = word;
    return false;
  }
  ogl->selectOverflow = 1;
  return true;
}

void _qlOgl_selectHit(GLuint minDepth, GLuint maxDepth) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || context->ogl->selectOverflow) return;
  OglContext* ogl = context->ogl;
  if (ogl->hitOpen && ogl->hitRecord != nullptr) {
    if (minDepth < ogl->hitRecord[0]) ogl->hitRecord[0] = minDepth;
    if (maxDepth > ogl->hitRecord[1]) ogl->hitRecord[1] = maxDepth;
    return;
  }
  ogl->hitOpen = 1;
  ogl->hitCount += 1;
  if (_qlOgl_selectAppend(static_cast<GLuint>(ogl->nameDepth))) return;
  GLuint* minimum = ogl->selectCursor;
  if (_qlOgl_selectAppend(minDepth) || _qlOgl_selectAppend(maxDepth)) return;
  ogl->hitRecord = minimum;
  for (GLint i = 0; i < ogl->nameDepth; ++i)
    if (_qlOgl_selectAppend(ogl->nameStack[i])) return;
}
