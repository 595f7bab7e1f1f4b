// Render modes: glRenderMode, the feedback and selection buffers and their
// writers, the name stack, glPassThrough; the visibility-test extension; the
// client attribute stack.
#include "core/render_modes.h"

#include <cstring>

#include "core/ogl_command.h"
#include "pipeline/pcm_context.h"

// Sets the fields directly and marks nothing as changed. Null buffers of size 0 are a valid state
// for the writers below: they test for it and record an overflow instead of storing.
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

// ---------------------------------------------------------------------------
// glRenderMode and the buffers.

namespace {

// What glRenderMode answers for the mode being left.
GLint leavingResult(const OglContext* ogl) {
  // Reads the counters of the old mode, so it must run before enter() clears them.
  switch (ogl->renderMode) {
    case GL_FEEDBACK:
      if (ogl->feedbackOverflow) return -1;
      // Counts floats, not records: one bitmap token in GL_2D feedback is the token, x and y,
      // which makes 3. If nothing was written and there is no buffer, both pointers are null and
      // the result is 0.
      return static_cast<GLint>(ogl->feedbackCursor - ogl->feedbackBuffer);
    case GL_SELECT:
      return ogl->selectOverflow ? -1 : ogl->hitCount;
    default:
      return 0;
  }
}

// Entering a mode (again): the cursor at the buffer's start, nothing
// overflowed; for selection no open record, no hits and an empty name stack.
// Without a buffer the cursor is null and the first write overflows.
void enter(OglContext* ogl, GLenum mode) {
  if (mode == GL_FEEDBACK) {
    ogl->feedbackOverflow = 0;
    ogl->feedbackCursor = ogl->feedbackBuffer;
  } else if (mode == GL_SELECT) {
    ogl->selectOverflow = 0;
    ogl->selectCursor = ogl->selectBuffer;
    ogl->hitRecord = ogl->selectBuffer;
    ogl->nameDepth = 0;
    ogl->hitOpen = 0;
    ogl->hitCount = 0;
  }
}

}  // namespace

GLint _qlOgl_renderMode(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return 0;
  OglContext* ogl = context->ogl;
  // Taken before anything changes. An unknown mode returns just below with the old mode and its
  // counters untouched.
  const GLint result = leavingResult(ogl);
  if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return 0;
  }
  // Outside selection the name stack is empty and no record is open.
  if (ogl->renderMode == GL_SELECT && mode != GL_SELECT) {
    ogl->nameDepth = 0;
    ogl->hitOpen = 0;
  }
  // Asking for the current mode again marks nothing, but enter() still runs: a second GL_SELECT
  // returns the hits so far and starts again at the front of the buffer.
  if (_qlOgl_storeChanged(ogl->renderMode, mode)) _qlPcm_markDirty(context, PCM_CHANGE_RENDER_MODE);
  enter(ogl, mode);
  context->dsmPublic->flush();
  // By now the new mode is stored and entered, so the context stays in it after this error, and 0
  // is returned in place of the old mode's result.
  if ((mode == GL_FEEDBACK && ogl->feedbackBuffer == nullptr) ||
      (mode == GL_SELECT && ogl->selectBuffer == nullptr)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return 0;
  }
  return result;
}

void _qlOgl_feedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
    _qlOgl_setError(GL_INVALID_ENUM);
  } else if (size < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
  } else if (ogl->renderMode == GL_FEEDBACK) {
    _qlOgl_setError(GL_INVALID_OPERATION);
  } else {
    ogl->feedbackType = type;
    ogl->feedbackSize = size;
    ogl->feedbackBuffer = buffer;
    // The cursor moves together with the buffer, because the writers test it against the bounds of
    // the buffer and leavingResult subtracts the two.
    ogl->feedbackCursor = buffer;
    ogl->feedbackOverflow = 0;
  }
}

void _qlOgl_selectBuffer(GLsizei size, GLuint* buffer) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (size < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
  } else if (ogl->renderMode == GL_SELECT) {
    _qlOgl_setError(GL_INVALID_OPERATION);
  } else {
    ogl->selectSize = size;
    ogl->selectBuffer = buffer;
    ogl->selectCursor = buffer;
    ogl->selectOverflow = 0;
  }
}

void _qlOgl_passThrough(GLfloat token) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || context->ogl->renderMode != GL_FEEDBACK) return;
  // The token is a by-value argument, so its address serves as a one-element array for the length
  // of the call.
  _qlOgl_feedbackWrite(GL_PASS_THROUGH_TOKEN, 0, 1, &token);
}

// ---------------------------------------------------------------------------
// The name stack: nothing outside selection mode.

namespace {

// The shared gate of the name commands: null means that the call was refused or that the mode is
// not GL_SELECT, and the callers then return without an error of their own.
OglContext* selecting() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr || context->ogl->renderMode != GL_SELECT) return nullptr;
  return context->ogl;
}

}  // namespace

void _qlOgl_initNames() {
  if (OglContext* ogl = selecting()) {
    // Closing the record matters as much as emptying the stack: the next hit then starts a new
    // record instead of widening one made under the old names.
    ogl->nameDepth = 0;
    ogl->hitOpen = 0;
  }
}

void _qlOgl_loadName(GLuint name) {
  OglContext* ogl = selecting();
  if (ogl == nullptr) return;
  // Loading replaces the top name, so there must be one; an empty stack would give index -1.
  if (ogl->nameDepth == 0) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  ogl->nameStack[ogl->nameDepth - 1] = name;
  ogl->hitOpen = 0;
}

void _qlOgl_pushName(GLuint name) {
  OglContext* ogl = selecting();
  if (ogl == nullptr) return;
  if (ogl->nameDepth >= OGL_NAME_STACK_DEPTH) {
    _qlOgl_setError(GL_STACK_OVERFLOW);
    return;
  }
  // The check above keeps nameDepth below OGL_NAME_STACK_DEPTH here, so the write stays inside the
  // array and the depth can at most reach the limit.
  ogl->nameStack[ogl->nameDepth++] = name;
  ogl->hitOpen = 0;
}

void _qlOgl_popName() {
  OglContext* ogl = selecting();
  if (ogl == nullptr) return;
  if (ogl->nameDepth <= 0) {
    _qlOgl_setError(GL_STACK_UNDERFLOW);
    return;
  }
  // The popped name stays in the array but is no longer reached: hits copy only the first
  // nameDepth names.
  --ogl->nameDepth;
  ogl->hitOpen = 0;
}

// ---------------------------------------------------------------------------
// The writers. A batch may reach them between glBegin and glEnd, so they take
// the current context without the command refusal.

void _qlOgl_feedbackWrite(GLenum token, GLint vertexCount, GLint count, const GLfloat* values) {
  // Writes one record: the token, the vertex count for a polygon, then the values. If the room
  // runs out, the part that fits is kept and the overflow flag is set, which makes glRenderMode
  // answer -1.
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  // The whole record at once where the buffer has room for it.
  const GLint head = token == GL_POLYGON_TOKEN ? 2 : 1;
  // With size 5 and the cursor at 2, a one-word head and 2 values need 3 places and just fit.
  // Every condition has to hold for the copy in one go; otherwise the checked writes below take
  // over.
  if (ogl->feedbackOverflow == 0 && ogl->feedbackBuffer != nullptr && ogl->feedbackCursor >= ogl->feedbackBuffer &&
      count >= 0 && ogl->feedbackBuffer + ogl->feedbackSize - ogl->feedbackCursor >= head + count) {
    GLfloat* out = ogl->feedbackCursor;
    *out++ = static_cast<GLfloat>(token);
    if (head == 2) *out++ = static_cast<GLfloat>(vertexCount);
    std::memcpy(out, values, sizeof(GLfloat) * static_cast<std::size_t>(count));
    ogl->feedbackCursor = out + count;
    return;
  }
  // Each write checks the cursor first; a missing buffer has size 0.
  auto put = [ogl](GLfloat value) {
    // Once set, the flag stops all further writes until the buffer is set or the mode entered
    // anew, so no later, shorter record can slip in behind a cut one.
    if (ogl->feedbackOverflow) return false;
    if (ogl->feedbackBuffer == nullptr || ogl->feedbackCursor < ogl->feedbackBuffer ||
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

// Returns true when the word was not stored, so that a caller can stop at the first failure. The
// overflow flag is sticky: after it is set, nothing more is appended.
bool _qlOgl_selectAppend(GLuint word) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->ogl->selectOverflow) return true;
  OglContext* ogl = context->ogl;
  if (ogl->selectBuffer != nullptr && ogl->selectCursor >= ogl->selectBuffer &&
      ogl->selectCursor < ogl->selectBuffer + ogl->selectSize) {
    *ogl->selectCursor++ = word;
    return false;
  }
  ogl->selectOverflow = 1;
  return true;
}

void _qlOgl_selectHit(GLuint minDepth, GLuint maxDepth) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr || context->ogl->selectOverflow) return;
  OglContext* ogl = context->ogl;
  // While the names are unchanged, further hits only widen the depth range of the open record: 10
  // to 20 followed by 5 to 15 leaves 5 to 20, and hitCount does not grow.
  if (ogl->hitOpen && ogl->hitRecord != nullptr) {
    if (minDepth < ogl->hitRecord[0]) ogl->hitRecord[0] = minDepth;
    if (maxDepth > ogl->hitRecord[1]) ogl->hitRecord[1] = maxDepth;
    return;
  }
  // A new record is the name count, the minimum, the maximum, then the names from the bottom up.
  // With names 5 and 9 and depths 10 to 20 the words are 2, 10, 20, 5, 9.
  ogl->hitOpen = 1;
  ogl->hitCount += 1;
  if (_qlOgl_selectAppend(static_cast<GLuint>(ogl->nameDepth))) return;
  // Remembered after the name count has gone in, so that hitRecord[0] is the minimum and
  // hitRecord[1] the maximum. It is published only when both are stored; after an overflow the
  // test at the top keeps later hits away from it.
  GLuint* minimum = ogl->selectCursor;
  if (_qlOgl_selectAppend(minDepth) || _qlOgl_selectAppend(maxDepth)) return;
  ogl->hitRecord = minimum;
  for (GLint i = 0; i < ogl->nameDepth; ++i)
    if (_qlOgl_selectAppend(ogl->nameStack[i])) return;
}

// ---------------------------------------------------------------------------
// The visibility-test extension.

namespace {

bool visibilityTesting(const OglContext* ogl) {
  return (ogl->enable.enableWord2 & OGL_ENABLE2_VISIBILITY_TEST) != 0;
}

}  // namespace

void glVisibilityBufferQL(GLsizei size, GLubyte* buffer, GLboolean flag) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (size < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
  } else if (visibilityTesting(ogl)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
  } else {
    ogl->visibilitySize = size;
    ogl->visibilityBuffer = buffer;
    ogl->visibilityFlag = flag;
    // A new buffer starts with its count, overflow and status cleared, so nothing from the
    // previous one carries over.
    ogl->visibilityCount = 0;
    ogl->visibilityOverflow = 0;
    ogl->visibilityStatus = 0;
  }
}

void glNextVisibilityTestQL() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!visibilityTesting(context->ogl)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  // Nothing is advanced in the context here; the step to the next test is left to the device
  // module, which is told through this call.
  context->dsmPublic->fragmentStateChanged(DSM_FRAGMENT_NEXT_VISIBILITY_TEST);
}

// ---------------------------------------------------------------------------
// The client attribute stack.

void _qlOgl_pushClientAttrib(GLbitfield mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (ogl->clientAttribDepth >= static_cast<DWORD>(OGL_CLIENT_ATTRIB_DEPTH)) {
    _qlOgl_setError(GL_STACK_OVERFLOW);
    return;
  }
  OglClientAttribEntry& entry = ogl->clientAttribStack[ogl->clientAttribDepth];
  // The mask is kept with the entry because the pop has no argument: it restores exactly the
  // groups saved here. Groups not named may hold leftovers from an earlier push and must not be
  // read.
  entry.mask = mask;
  if ((mask & GL_CLIENT_PIXEL_STORE_BIT) != 0) entry.pixelStore = ogl->pixel.store;
  if ((mask & GL_CLIENT_VERTEX_ARRAY_BIT) != 0) entry.vertexArrays = ogl->vertexArrays;
  ++ogl->clientAttribDepth;
}

void _qlOgl_popClientAttrib() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (ogl->clientAttribDepth == 0) {
    _qlOgl_setError(GL_STACK_UNDERFLOW);
    return;
  }
  // The depth counts the entries in use, so it is lowered first: at depth 1 the entry restored is
  // number 0.
  const OglClientAttribEntry& entry = ogl->clientAttribStack[--ogl->clientAttribDepth];
  if ((entry.mask & GL_CLIENT_PIXEL_STORE_BIT) != 0) {
    ogl->pixel.store = entry.pixelStore;
    // Storing the values is not enough: the device module has to be told that the pixel store
    // state has changed.
    context->dsmPublic->pixelStateChanged(DSM_PIXEL_STORE);
  }
  if ((entry.mask & GL_CLIENT_VERTEX_ARRAY_BIT) != 0) {
    ogl->vertexArrays = entry.vertexArrays;
    // Cleared after the copy, since the assignment above has just brought back the saved arrayFlag
    // with the rest.
    ogl->vertexArrays.arrayFlag = 0;
    // The device module keeps its own copy of the array records: each
    // restored array is marked changed, so that it stops drawing from the
    // pointers popped away.
    for (DWORD code = PCM_CHANGE_VERTEX_POINTER; code <= PCM_CHANGE_EDGEFLAG_POINTER; ++code)
      _qlPcm_markDirty(context, code);
  }
}
