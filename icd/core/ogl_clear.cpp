// glClear, glAccum, glFinish and glFlush.
#include "core/ogl_clear.h"

#include "core/ocm_context.h"
#include "core/ogl_command.h"
#include "core/sum_buffers.h"
#include "icd/ogl_context.h"

namespace {

constexpr GLbitfield kClearBits =
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;

// The ancillary buffers behind glClear bits.
DWORD ancillaryBuffersOf(GLbitfield mask) {
  DWORD buffers = 0;
  for (const SumAncillaryBuffer& buffer : QL_SUM_ANCILLARY_ORDER) {
    if ((mask & buffer.clearBit) != 0) buffers |= buffer.buffer;
  }
  return buffers;
}

// In feedback and selection mode glClear and glAccum do nothing, but their arguments are still
// checked first, so errors are recorded in every mode.
bool rendering(const IcdContext* context) { return context->ogl->renderMode == GL_RENDER; }

}  // namespace

void _qlOgl_clear(GLbitfield mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // One stray bit rejects the whole call: 0x4001 holds GL_COLOR_BUFFER_BIT, yet bit 0 makes it
  // GL_INVALID_VALUE and nothing is cleared.
  if ((mask & ~kClearBits) != 0) {
    _qlOgl_setError(GL_INVALID_VALUE);
    return;
  }
  if (!rendering(context)) return;
  // Valid bits outside clearableBuffers are dropped without an error, and before the allocation,
  // so that no buffer is requested for them.
  mask &= context->ocm->clearableBuffers;
  if (mask == 0) return;
  // A nonzero result ends the command before the device module is asked to clear.
  if (_qlSum_allocOnDemand(context, ancillaryBuffersOf(mask)) != 0) return;
  context->dsmPublic->clear(mask);
}

void _qlOgl_accum(GLenum op, GLfloat value) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  if ((context->ocm->buffersNeeded & DSM_BUFFER_ACCUM) == 0 || context->ogl->visual.isRgba == 0) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  // The five operations are consecutive, GL_ACCUM (0x100) to GL_ADD (0x104), so a range test
  // covers them.
  if (op < GL_ACCUM || op > GL_ADD) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  if (!rendering(context)) return;
  if (_qlSum_allocOnDemand(context, DSM_BUFFER_ACCUM) != 0) return;
  context->dsmPublic->accum(op, value);
}

void _qlOgl_finish() {
  IcdContext* context = _qlOgl_commandContext();
  if (context != nullptr) context->dsmPublic->finish();
}

void _qlOgl_flush() {
  IcdContext* context = _qlOgl_commandContext();
  if (context != nullptr) context->dsmPublic->flush();
}
