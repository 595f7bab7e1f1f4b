// Per-fragment operations and frame-buffer control.
#include "core/ogl_fragment.h"

#include <algorithm>
#include <cstdint>

#include "core/ogl_clamp.h"
#include "core/ogl_command.h"
#include "core/sum_buffers.h"
#include "saturating_int.h"

namespace {

// Keeps the per-fragment and frame-buffer state of a context and reports changes to the device
// module. An entry point fetches the context, checks or limits its arguments, saves the attribute
// group still owed and calls its apply function, which stores the values and sends a change code
// only when something differs. The save has to come before the store, or the attribute stack would
// keep the new value instead of the old one. The draw buffer takes an extra path: the argument is
// resolved against the visual and missing software colour buffers are allocated first.
bool comparisonFunc(GLenum func) { return func >= GL_NEVER && func <= GL_ALWAYS; }

// The enumerant range runs from GL_SRC_ALPHA (0x302) to GL_SRC_ALPHA_SATURATE (0x308), so it takes
// in the destination colour factors and leaves out the two source colour ones at 0x300 and 0x301.
bool sourceFactor(GLenum factor) {
  return factor == GL_ZERO || factor == GL_ONE || (factor >= GL_SRC_ALPHA && factor <= GL_SRC_ALPHA_SATURATE);
}
// This range runs from 0x300 to 0x305: the source colour factors are accepted here, the
// destination colour factors and GL_SRC_ALPHA_SATURATE are not.
bool destinationFactor(GLenum factor) {
  return factor == GL_ZERO || factor == GL_ONE || (factor >= GL_SRC_COLOR && factor <= GL_ONE_MINUS_DST_ALPHA);
}

// GL_KEEP, GL_REPLACE, GL_INCR and GL_DECR are consecutive; GL_ZERO and GL_INVERT lie elsewhere
// and are tested by name.
bool stencilOp(GLenum op) { return op == GL_ZERO || op == GL_INVERT || (op >= GL_KEEP && op <= GL_DECR); }

// The draw-buffer arguments, in the order their cases are tried: what the
// visual must have, and what the argument resolves to on a visual that is
// neither double-buffered nor stereo, stereo only, double-buffered only, and
// both. The auxiliary buffers are handled apart.
struct DrawBufferCase {
  GLenum argument;
  bool needsStereo;
  bool needsDouble;
  // Indexed by 2 for double-buffered plus 1 for stereo, so the order of the four entries must not
  // change.
  GLenum resolved[4];
};
constexpr DrawBufferCase kDrawBufferCases[] = {
    {GL_NONE, false, false, {GL_NONE, GL_NONE, GL_NONE, GL_NONE}},
    {GL_FRONT_LEFT, false, false, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT, GL_FRONT_LEFT}},
    {GL_FRONT_RIGHT, true, false, {GL_FRONT_RIGHT, GL_FRONT_RIGHT, GL_FRONT_RIGHT, GL_FRONT_RIGHT}},
    {GL_BACK_LEFT, false, true, {GL_BACK_LEFT, GL_BACK_LEFT, GL_BACK_LEFT, GL_BACK_LEFT}},
    {GL_BACK_RIGHT, true, true, {GL_BACK_RIGHT, GL_BACK_RIGHT, GL_BACK_RIGHT, GL_BACK_RIGHT}},
    {GL_FRONT, false, false, {GL_FRONT_LEFT, GL_FRONT, GL_FRONT_LEFT, GL_FRONT}},
    {GL_BACK, false, true, {GL_BACK_LEFT, GL_BACK, GL_BACK_LEFT, GL_BACK}},
    {GL_LEFT, false, false, {GL_FRONT_LEFT, GL_FRONT_LEFT, GL_LEFT, GL_LEFT}},
    {GL_RIGHT, true, false, {GL_FRONT_RIGHT, GL_FRONT_RIGHT, GL_RIGHT, GL_RIGHT}},
    {GL_FRONT_AND_BACK, false, false, {GL_FRONT_LEFT, GL_FRONT, GL_LEFT, GL_FRONT_AND_BACK}},
};

// A resolved buffer and its software colour buffers.
struct BufferMask {
  GLenum buffer;
  DWORD mask;
};
// The combined buffers are the OR of their parts: GL_FRONT is 0x1 | 0x4 = 0x5. GL_NONE has no
// entry and so ends up with mask 0.
constexpr BufferMask kBufferMasks[] = {
    {GL_FRONT_LEFT, 0x1}, {GL_FRONT_RIGHT, 0x4}, {GL_BACK_LEFT, 0x2},       {GL_BACK_RIGHT, 0x8},
    {GL_FRONT, 0x5},      {GL_BACK, 0xA},        {GL_LEFT, 0x3},            {GL_RIGHT, 0xC},
    {GL_FRONT_AND_BACK, 0xF}, {GL_AUX0, 0x100},  {GL_AUX0 + 1, 0x200},      {GL_AUX0 + 2, 0x400},
    {GL_AUX0 + 3, 0x800},
};

// Caps what a visual may claim; the mask table has entries for just these four auxiliary buffers.
constexpr GLenum kAuxBuffers = 4;

// The buffer glDrawBuffer(mode) draws into on this visual, or the error.
struct Resolution {
  // Meaningful only when the error is GL_NO_ERROR; the failing cases put 0 here.
  GLenum buffer;
  GLenum error;
};
// A known argument that the visual can't serve gives GL_INVALID_OPERATION, an unknown one
// GL_INVALID_ENUM. On a double-buffered visual without stereo, GL_BACK picks entry 2 and resolves
// to GL_BACK_LEFT, while GL_RIGHT fails because it needs stereo.
Resolution resolveDrawBuffer(const OglVisual& visual, GLenum mode) {
  if (mode >= GL_AUX0 && mode < GL_AUX0 + kAuxBuffers) {
    return _qlOgl_hasAuxBuffer(visual, mode) ? Resolution{mode, GL_NO_ERROR} : Resolution{0, GL_INVALID_OPERATION};
  }
  bool stereo = visual.stereo != 0;
  bool doubleBuffered = visual.doubleBuffer != 0;
  for (const DrawBufferCase& c : kDrawBufferCases) {
    if (c.argument != mode) continue;
    if ((c.needsStereo && !stereo) || (c.needsDouble && !doubleBuffered)) return {0, GL_INVALID_OPERATION};
    return {c.resolved[(doubleBuffered ? 2 : 0) | (stereo ? 1 : 0)], GL_NO_ERROR};
  }
  return {0, GL_INVALID_ENUM};
}

}  // namespace

bool _qlOgl_allocateColorBuffers(IcdContext* context, GLenum buffer) {
  OcmContext* ocm = context->ocm;
  // Only buffers both wanted and outstanding are allocated: GL_FRONT (0x5) with 0xC outstanding
  // gives 0x4, and 0x8 is still outstanding afterwards. GL_NONE gives 0 and succeeds at once.
  DWORD missing = _qlOgl_bufferMask(buffer) & ocm->buffersToAllocate;
  if (missing == 0) return true;
  DiPublicContext* di = context->diPublic;
  if (_qlSum_allocBuffers(context, missing, 0, &di->colorBuffers, &di->ancillaryBuffers) != 0) {
    _qlOgl_setError(GL_OUT_OF_MEMORY);
    return false;
  }
  // The bits are cleared only after success, so a failed allocation is tried again the next time
  // one of these buffers is asked for.
  ocm->buffersToAllocate &= ~missing;
  context->dsmPublic->bufferAllocated(DSM_ALLOCATED_COLOR);
  return true;
}

namespace {

void fragmentChanged(IcdContext* context, DsmFragmentCode code) { context->dsmPublic->fragmentStateChanged(code); }
void buffersChanged(IcdContext* context, DsmBufferCode code) { context->dsmPublic->bufferStateChanged(code); }
void clearValueChanged(IcdContext* context, DsmClearValueCode code) { context->dsmPublic->clearValueChanged(code); }

}  // namespace

// Reads the visual, the stencil maximum and the index bits, so these must be set before the call.
// It stores directly and sends the device module no change codes.
void _qlOgl_initFragmentDefaults(OglContext* ogl, const OcmContext* ocm) {
  bool doubleBuffered = ogl->visual.doubleBuffer != 0;
  // The initialiser is positional: its values must follow the member order of the state structure,
  // with the resolved draw buffer ahead of the argument as the application would have given it.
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

DWORD _qlOgl_bufferMask(GLenum buffer) {
  for (const BufferMask& entry : kBufferMasks) {
    if (entry.buffer == buffer) return entry.mask;
  }
  return 0;
}

bool _qlOgl_hasAuxBuffer(const OglVisual& visual, GLenum buffer) {
  // The lower bound is tested first because the subtraction is unsigned and would wrap. With two
  // auxiliary buffers, GL_AUX0 and GL_AUX1 pass and GL_AUX2 does not; a count of 0 refuses them
  // all.
  return buffer >= GL_AUX0 && static_cast<GLint>(buffer - GL_AUX0) < std::min<GLint>(visual.auxBuffers, kAuxBuffers);
}

// ---------------------------------------------------------------------------
// Alpha test, blending, logic op, depth function.

void _qlOgl_alphaFunc(GLenum func, GLclampf ref) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The check comes before the save, so a rejected call records its error and leaves both the
  // state and the attribute stack as they were.
  if (!comparisonFunc(func)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  _qlOgl_applyAlphaFunc(context, func, _qlOgl_clampUnit(ref));
}

void _qlOgl_applyAlphaFunc(IcdContext* context, GLenum func, GLfloat ref) {
  // Both are stored on a change of either: a new function keeps a -0
  // reference that compares equal to the stored 0.
  OglColorBufferState& state = context->ogl->colorBuffer;
  if (state.alphaFunc == func && state.alphaRef == ref) return;
  state.alphaFunc = func;
  state.alphaRef = ref;
  fragmentChanged(context, DSM_FRAGMENT_ALPHA_FUNC);
}

void _qlOgl_blendFunc(GLenum sfactor, GLenum dfactor) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // Both factors are checked before either is stored, so one bad factor can't leave half a new
  // pair behind.
  if (!sourceFactor(sfactor) || !destinationFactor(dfactor)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  _qlOgl_applyBlendFunc(context, sfactor, dfactor);
}

void _qlOgl_applyBlendFunc(IcdContext* context, GLenum sfactor, GLenum dfactor) {
  OglColorBufferState& state = context->ogl->colorBuffer;
  bool changed = _qlOgl_storeChanged(state.blendSrc, sfactor);
  // Uses |= and not ||, which would skip the second store whenever the first had changed. One
  // notification covers the pair.
  changed |= _qlOgl_storeChanged(state.blendDst, dfactor);
  if (changed) fragmentChanged(context, DSM_FRAGMENT_BLEND_FUNC);
}

void _qlOgl_logicOp(GLenum opcode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The sixteen logic operations are consecutive enumerants, from GL_CLEAR (0x1500) to GL_SET
  // (0x150F), so two comparisons are enough.
  if (opcode < GL_CLEAR || opcode > GL_SET) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  _qlOgl_applyLogicOp(context, opcode);
}

void _qlOgl_applyLogicOp(IcdContext* context, GLenum opcode) {
  if (_qlOgl_storeChanged(context->ogl->colorBuffer.logicOp, opcode)) fragmentChanged(context, DSM_FRAGMENT_LOGIC_OP);
}

void _qlOgl_depthFunc(GLenum func) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!comparisonFunc(func)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_DEPTH_BUFFER_BIT);
  _qlOgl_applyDepthFunc(context, func);
}

void _qlOgl_applyDepthFunc(IcdContext* context, GLenum func) {
  if (_qlOgl_storeChanged(context->ogl->depth.depthFunc, func)) fragmentChanged(context, DSM_FRAGMENT_DEPTH_FUNC);
}

// ---------------------------------------------------------------------------
// Scissor box and stencil.

void _qlOgl_scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // Only the size is restricted: a negative origin is legal, and so is an empty box of width or
  // height 0.
  if (width < 0 || height < 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_SCISSOR_BIT);
  _qlOgl_applyScissor(context, x, y, width, height);
}

void _qlOgl_applyScissor(IcdContext* context, GLint x, GLint y, GLsizei width, GLsizei height) {
  // The box is compared and stored as a unit, so moving and resizing it in one call sends a single
  // notification.
  const GLint box[4] = {x, y, width, height};
  if (_qlOgl_storeChanged(context->ogl->scissor.scissorBox, box)) fragmentChanged(context, DSM_FRAGMENT_SCISSOR);
}

void _qlOgl_stencilFunc(GLenum func, GLint ref, GLuint mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!comparisonFunc(func)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  DWORD stencilMax = context->ocm->stencilMax;
  // The reference is clamped, not masked: with a maximum of 255, -3 gives 0 and 300 gives 255. The
  // sign is tested before the cast to unsigned, since -3 would otherwise become a huge number and
  // end up as 255.
  GLint limited = ref < 0 ? 0 : static_cast<GLint>(std::min<DWORD>(static_cast<DWORD>(ref), stencilMax));
  _qlOgl_saveOwedGroup(context->ogl, GL_STENCIL_BUFFER_BIT);
  // Dropping the bits beyond the stencil depth makes masks that differ only there compare equal:
  // with 8 bits, 0xFFFF and 0xFF are the same mask and cause no second notification.
  _qlOgl_applyStencilFunc(context, func, limited, mask & stencilMax);
}

void _qlOgl_applyStencilFunc(IcdContext* context, GLenum func, GLint ref, GLuint mask) {
  OglStencilState& state = context->ogl->stencil;
  bool changed = _qlOgl_storeChanged(state.stencilFunc, func);
  changed |= _qlOgl_storeChanged(state.stencilRef, ref);
  changed |= _qlOgl_storeChanged(state.stencilValueMask, mask);
  if (changed) fragmentChanged(context, DSM_FRAGMENT_STENCIL_FUNC);
}

void _qlOgl_stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if (!stencilOp(fail) || !stencilOp(zfail) || !stencilOp(zpass)) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_saveOwedGroup(context->ogl, GL_STENCIL_BUFFER_BIT);
  _qlOgl_applyStencilOp(context, fail, zfail, zpass);
}

void _qlOgl_applyStencilOp(IcdContext* context, GLenum fail, GLenum zfail, GLenum zpass) {
  // The order fail, zfail, zpass is that of the stored array, which is compared as a whole.
  const GLenum ops[3] = {fail, zfail, zpass};
  if (_qlOgl_storeChanged(context->ogl->stencil.stencilOps, ops)) fragmentChanged(context, DSM_FRAGMENT_STENCIL_OP);
}

// ---------------------------------------------------------------------------
// The draw buffer.

void _qlOgl_drawBuffer(GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  Resolution resolution = resolveDrawBuffer(context->ogl->visual, mode);
  if (resolution.error != GL_NO_ERROR) {
    _qlOgl_setError(resolution.error);
    return;
  }
  // Allocation comes before the save and the store, so when memory runs out the old draw buffer
  // stays in force. The apply function relies on this and expects the buffers to be there already.
  if (!_qlOgl_allocateColorBuffers(context, resolution.buffer)) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  _qlOgl_applyDrawBuffer(context, resolution.buffer, mode);
}

void _qlOgl_applyDrawBuffer(IcdContext* context, GLenum resolved, GLenum argument) {
  OglColorBufferState& state = context->ogl->colorBuffer;
  // The argument can change while the resolved buffer does not: on a single-buffered visual
  // without stereo, going from GL_FRONT to GL_LEFT still draws into GL_FRONT_LEFT, so the device
  // module isn't told.
  state.drawBufferArg = argument;
  if (_qlOgl_storeChanged(state.drawBuffer, resolved)) buffersChanged(context, DSM_BUFFERS_DRAW_BUFFER);
}

// ---------------------------------------------------------------------------
// Clear values.

void _qlOgl_clearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // Accumulation values are signed, so these are limited to -1 to 1, where the clear colour is
  // limited to 0 to 1.
  const GLfloat rgba[4] = {_qlOgl_clampSignedUnit(red), _qlOgl_clampSignedUnit(green), _qlOgl_clampSignedUnit(blue),
                           _qlOgl_clampSignedUnit(alpha)};
  _qlOgl_saveOwedGroup(context->ogl, GL_ACCUM_BUFFER_BIT);
  _qlOgl_applyClearAccum(context, rgba);
}

void _qlOgl_applyClearAccum(IcdContext* context, const GLfloat* rgba) {
  if (_qlOgl_storeChanged(context->ogl->accum.clearAccum, rgba)) clearValueChanged(context, DSM_CLEAR_ACCUM);
}

void _qlOgl_clearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  const GLfloat rgba[4] = {_qlOgl_clampUnit(red), _qlOgl_clampUnit(green), _qlOgl_clampUnit(blue),
                           _qlOgl_clampUnit(alpha)};
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  _qlOgl_applyClearColor(context, rgba);
}

void _qlOgl_applyClearColor(IcdContext* context, const GLfloat* rgba) {
  if (_qlOgl_storeChanged(context->ogl->colorBuffer.clearColor, rgba)) clearValueChanged(context, DSM_CLEAR_COLOR);
}

void _qlOgl_clearDepth(GLclampd depth) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // Below 0 gives 0; above 1, and a NaN, give 1.
  GLclampd clamped = depth < 0.0 ? 0.0 : depth <= 1.0 ? depth : 1.0;
  _qlOgl_saveOwedGroup(context->ogl, GL_DEPTH_BUFFER_BIT);
  _qlOgl_applyClearDepth(context, clamped);
}

void _qlOgl_applyClearDepth(IcdContext* context, GLclampd depth) {
  GLfloat& stored = context->ogl->depth.clearDepth;
  // The stored float is widened for the comparison. A depth of 0.5 is exact in both types and
  // matches when repeated; 0.1 is not, so repeating it stores and notifies again.
  if (static_cast<GLclampd>(stored) == depth) return;
  stored = static_cast<GLfloat>(depth);
  clearValueChanged(context, DSM_CLEAR_DEPTH);
}

void _qlOgl_clearIndex(GLfloat c) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The float is converted with saturation and then masked, so a large index wraps instead of
  // stopping at the top: with index bits 0xFF, 300 becomes 44.
  GLint index = static_cast<GLint>(static_cast<DWORD>(qlSaturatingInt32(c)) & context->ocm->indexBits);
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  _qlOgl_applyClearIndex(context, index);
}

void _qlOgl_applyClearIndex(IcdContext* context, GLint index) {
  if (_qlOgl_storeChanged(context->ogl->colorBuffer.clearIndex, index)) clearValueChanged(context, DSM_CLEAR_INDEX);
}

void _qlOgl_clearStencil(GLint s) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // Masked, unlike the reference value of the stencil function, which is clamped: with 8 stencil
  // bits, 300 becomes 44 and -1 becomes 255.
  GLint value = static_cast<GLint>(static_cast<DWORD>(s) & context->ocm->stencilMax);
  _qlOgl_saveOwedGroup(context->ogl, GL_STENCIL_BUFFER_BIT);
  _qlOgl_applyClearStencil(context, value);
}

void _qlOgl_applyClearStencil(IcdContext* context, GLint s) {
  if (_qlOgl_storeChanged(context->ogl->stencil.clearStencil, s)) clearValueChanged(context, DSM_CLEAR_STENCIL);
}

// ---------------------------------------------------------------------------
// Write masks.

void _qlOgl_colorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  // Any nonzero flag becomes 1, so GL_TRUE and 0xFF compare equal later and don't count as a
  // change.
  _qlOgl_applyColorMask(context, red != 0, green != 0, blue != 0, alpha != 0);
}

void _qlOgl_applyColorMask(IcdContext* context, BYTE red, BYTE green, BYTE blue, BYTE alpha) {
  // Blue before green: the device module reads the mask in this order.
  const BYTE mask[4] = {red, blue, green, alpha};
  if (_qlOgl_storeChanged(context->ogl->colorBuffer.colorMask, mask)) buffersChanged(context, DSM_BUFFERS_COLOR_MASK);
}

void _qlOgl_depthMask(GLboolean flag) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_DEPTH_BUFFER_BIT);
  _qlOgl_applyDepthMask(context, flag != 0);
}

void _qlOgl_applyDepthMask(IcdContext* context, BYTE flag) {
  // The depth mask is reported as fragment state, whereas the colour and index masks are reported
  // as buffer state.
  if (_qlOgl_storeChanged(context->ogl->depth.depthWriteMask, flag)) fragmentChanged(context, DSM_FRAGMENT_DEPTH_MASK);
}

void _qlOgl_indexMask(GLuint mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_COLOR_BUFFER_BIT);
  // Bits the pixel format lacks are dropped before the comparison: with index bits 0xFF, a mask of
  // 0xFFFFFFFF equals the initial one and causes no notification.
  _qlOgl_applyIndexMask(context, mask & context->ocm->indexBits);
}

void _qlOgl_applyIndexMask(IcdContext* context, GLuint mask) {
  if (_qlOgl_storeChanged(context->ogl->colorBuffer.indexMask, mask)) buffersChanged(context, DSM_BUFFERS_INDEX_MASK);
}

void _qlOgl_stencilMask(GLuint mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_saveOwedGroup(context->ogl, GL_STENCIL_BUFFER_BIT);
  // Limited like the index mask, so the stored value never has bits above the stencil depth when
  // it is set from here.
  _qlOgl_applyStencilMask(context, mask & context->ocm->stencilMax);
}

void _qlOgl_applyStencilMask(IcdContext* context, GLuint mask) {
  if (_qlOgl_storeChanged(context->ogl->stencil.stencilWriteMask, mask)) {
    fragmentChanged(context, DSM_FRAGMENT_STENCIL_MASK);
  }
}
