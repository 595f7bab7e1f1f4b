// Clear, accumulation and the packed clear values.
#include "core/clear_accum.h"

#include <iterator>

#include "core/escapes.h"
#include "core/frame_grab.h"
#include "core/operation_modes.h"
#include "core/spool.h"
#include "core/state_writers.h"
#include "depth_values.h"
#include "saturating_int.h"

namespace {

constexpr DWORD kAccumClear = 0;  // QLCMD_ACCUM's operation: clear the accumulation buffer

// The layout codes of colour-index frame buffers.
constexpr DWORD kLayoutIndex8 = 0;
constexpr DWORD kLayoutIndex12 = 1;

struct Rect {
  INT x, y, width, height;
};

// The accumulation operations' rectangle: the scissor box while the scissor
// test is on, else the window.
Rect accumRect(const DsmState& s) {
  // The box is passed on as GL holds it, without clipping to the window.
  if ((s.ogl->enable.enableWord0 & OGL_ENABLE0_SCISSOR_TEST) != 0) {
    const GLint* box = s.ogl->scissor.scissorBox;
    return {box[0], box[1], box[2], box[3]};
  }
  return {0, 0, s.record->windowWidth, s.record->windowHeight};
}

// Only the low byte of the saturated product is kept, so the scale must hold a channel within 255:
// a product of 256 would give 0.
DWORD colorByte(float channel, float scale) {
  return qlSaturatingUint32(static_cast<double>(channel) * static_cast<double>(scale)) & 0xFF;
}

// Keeps the place of its code in the table. The accumulation clear colour is not packed, as the
// clear passes it on as floats.
void packAccum(const DsmState&) {}

// Alpha in byte 3, red, green, blue in bytes 2 to 0.
void packColor(const DsmState& s) {
  // GL's order is red, green, blue, alpha. With scales of 255, opaque red packs to 0xFFFF0000.
  const GLfloat* c = s.ogl->colorBuffer.clearColor;
  const float* scale = s.record->channelScale;
  s.record->clearColorValue = colorByte(c[3], scale[3]) << 24 | colorByte(c[0], scale[0]) << 16 |
                              colorByte(c[1], scale[1]) << 8 | colorByte(c[2], scale[2]);
}

void packDepth(const DsmState& s) {
  // As a fragment's window z: the buffer's nearest value.
  s.record->clearDepthValue = qlDepthWordOfWindowZ(s.ogl->depth.clearDepth, s.record->depthMax);
}

void packIndex(const DsmState& s) {
  // Saturating first keeps a huge clear index from overflowing the conversion. The mask then cuts
  // it to the buffer's width.
  const std::int32_t index = qlSaturatingInt32(static_cast<double>(s.ogl->colorBuffer.clearIndex) + 0.5);
  const DWORD layout = dsmLayoutCode(s.record);
  // Stays 0 for layouts that are not colour index, which makes the clear value 0. Index 0x123
  // gives 0x23 with 8 bits and 0x123 with 12.
  DWORD mask = 0;
  if (layout == kLayoutIndex8) mask = 0xFF;
  if (layout == kLayoutIndex12) mask = 0xFFF;
  s.record->clearIndexValue = static_cast<DWORD>(index) & mask;
}

void packStencil(const DsmState& s) {
  // Four bits are kept: 0x1F becomes 0xF.
  s.record->clearStencilValue = static_cast<DWORD>(s.ogl->stencil.clearStencil) & 0xF;
}

// By code; the all-code packs them all in code order.
constexpr DsmStateRow kClearValueRows[] = {
    {packAccum, true}, {packColor, true}, {packDepth, true}, {packIndex, true}, {packStencil, true},
};
// The all-code is the number of rows, so a new clear value needs its row at its own code and the
// all-code moved up.
static_assert(std::size(kClearValueRows) == DSM_CLEAR_ALL);

}  // namespace

void _qlTalvorDSM_clear(GLbitfield mask) {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  // Forgets the operation mode and asks for a reload, so that later drawing establishes its mode
  // again.
  s.record->operationMode = QL_OPMODE_NONE;
  s.di->stateFlags |= QL_STATE_RELOAD_MODES;
  _qlTalvorDSM_escClear(mask, 0, 0, 0, 0);
  if ((mask & GL_COLOR_BUFFER_BIT) != 0) dsmFrameGrabStep(s.record, s.di);
  if ((s.record->softwareGeometryReasons & QL_REASON_FRAME_GRAB) != 0) {
    if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
      const GLfloat* c = s.ogl->colorBuffer.clearColor;
      _qlTalvorDSM_spoolLine4("ZCC %g %g %g %g\n", c[0], c[1], c[2], c[3]);
    }
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0) _qlTalvorDSM_spoolLine1("ZCZ %g\n", s.ogl->depth.clearDepth);
  }
  // Needs an escape of its own, which carries the rectangle and the clear colour.
  if ((mask & GL_ACCUM_BUFFER_BIT) != 0) {
    const Rect rect = accumRect(s);
    _qlTalvorDSM_escAccum(kAccumClear, 0.0f, rect.x, rect.y, rect.width, rect.height, s.ogl->accum.clearAccum);
  }
}

void _qlTalvorDSM_accum(GLenum op, GLfloat value) {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  const Rect rect = accumRect(s);
  // No clear colour goes along here, and op is passed on unchecked.
  _qlTalvorDSM_escAccum(op, value, rect.x, rect.y, rect.width, rect.height, nullptr);
  s.di->stateFlags |= QL_STATE_RELOAD_MODES;
}

void _qlTalvorDSM_clearValueChanged(INT code) {
  DsmState s;
  if (dsmCurrentState(s)) dsmRunStateCode(s, kClearValueRows, code, DSM_CLEAR_ALL);
}
