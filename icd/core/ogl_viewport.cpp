// Viewport, depth range, clip planes and matrix mode.
#include "core/ogl_viewport.h"

#include <algorithm>

#include "core/ogl_command.h"
#include "core/ogl_queries.h"
#include "pipeline/pcm_context.h"
#include "pipeline/transform_math.h"

namespace {

// A depth-range value clamped to [0, 1]; a NaN gives 1.
GLfloat clampedDepth(GLclampd value) {
  // A NaN fails both tests and so falls to the last branch. For example -0.5 gives 0, 0.25 stays
  // 0.25 and 7 gives 1; the comparisons are made in double, before the value is narrowed.
  if (value < 0.0) return 0.0f;
  return value <= 1.0 ? static_cast<GLfloat>(value) : 1.0f;
}

}  // namespace

void _qlOgl_initViewportDefaults(OglContext* ogl) {
  ogl->transform = OglTransformState{GL_MODELVIEW, {}};
  ogl->viewport = OglViewport{0, 0, 0, 0, {0.0f, 1.0f}};
}

void _qlOgl_matrixMode(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (mode < GL_MODELVIEW || mode > GL_TEXTURE) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The save comes before the store: once the mode is overwritten, the value owed to the attribute
  // stack is gone.
  _qlOgl_saveOwedGroup(context->ogl, GL_TRANSFORM_BIT);
  _qlOgl_applyMatrixMode(context, mode);
}

void _qlOgl_applyMatrixMode(IcdContext* context, GLenum mode) {
  // Nothing to mark: the matrix commands read the mode at every call.
  context->ogl->transform.matrixMode = mode;
}

void _qlOgl_viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (width < 0 || height < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_VIEWPORT_BIT);
  // The clamp is made here and not in the apply function: 4000 by 100 arrives there as 2048 by
  // 100. Negative sizes have been refused above, so an upper bound is enough.
  _qlOgl_applyViewport(context, x, y, std::min(width, QL_MAX_VIEWPORT), std::min(height, QL_MAX_VIEWPORT));
}

void _qlOgl_applyViewport(IcdContext* context, GLint x, GLint y, GLsizei width, GLsizei height) {
  OglViewport& viewport = context->ogl->viewport;
  // An unchanged rectangle returns before the mark, so repeating a call reports no viewport
  // change.
  if (viewport.x == x && viewport.y == y && viewport.width == width && viewport.height == height) return;
  viewport.x = x;
  viewport.y = y;
  viewport.width = width;
  viewport.height = height;
  _qlPcm_markDirty(context, PCM_CHANGE_VIEWPORT);
}

void _qlOgl_depthRange(GLclampd zNear, GLclampd zFar) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // Each end is clamped by itself and their order is kept: near 1 and far 0 are stored as a
  // reversed range.
  GLfloat nearValue = clampedDepth(zNear);
  GLfloat farValue = clampedDepth(zFar);
  _qlOgl_saveOwedGroup(context->ogl, GL_VIEWPORT_BIT);
  _qlOgl_applyDepthRange(context, nearValue, farValue);
}

void _qlOgl_applyDepthRange(IcdContext* context, GLfloat zNear, GLfloat zFar) {
  const GLfloat range[2] = {zNear, zFar};
  if (_qlOgl_storeChanged(context->ogl->viewport.depthRange, range)) {
    _qlPcm_markDirty(context, PCM_CHANGE_DEPTH_RANGE);
  }
}

void _qlOgl_clipPlane(GLenum plane, const GLdouble* equation) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The same bound protects the array: past it, plane - GL_CLIP_PLANE0 is a valid index into
  // clipPlanes.
  if (plane < GL_CLIP_PLANE0 || plane >= GL_CLIP_PLANE0 + OGL_MAX_CLIP_PLANES) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  GLfloat given[4];
  std::copy(equation, equation + 4, given);
  GLfloat eye[4];
  // The plane goes to eye space through the modelview matrix of this moment, so a later matrix
  // change does not move it.
  _qlOgl_modelviewPlane(context->ogl, given, eye);
  _qlOgl_saveOwedGroup(context->ogl, GL_TRANSFORM_BIT);
  _qlOgl_applyClipPlane(context, static_cast<int>(plane - GL_CLIP_PLANE0), eye);
}

void _qlOgl_applyClipPlane(IcdContext* context, int index, const GLfloat* plane) {
  // One change code per plane, in index order: a new plane 2 marks PCM_CHANGE_CLIP_PLANE + 2 and
  // leaves the others alone.
  if (_qlOgl_storeChanged(context->ogl->transform.clipPlanes[index], plane)) {
    _qlPcm_markDirty(context, PCM_CHANGE_CLIP_PLANE + static_cast<DWORD>(index));
  }
}

void _qlOgl_getClipPlane(GLenum plane, GLdouble* equation) {
  IcdContext* context = _qlOgl_queryContext(equation);
  if (context == nullptr) return;
  if (plane < GL_CLIP_PLANE0 || plane >= GL_CLIP_PLANE0 + OGL_MAX_CLIP_PLANES) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  const GLfloat* stored = context->ogl->transform.clipPlanes[plane - GL_CLIP_PLANE0];
  // Only widened to double, not taken back through the modelview matrix, so the result can differ
  // from what glClipPlane was given.
  std::copy(stored, stored + 4, equation);
}
