// The steps the compile handlers of calls with variable data share: the
// immediate entry under GL_COMPILE_AND_EXECUTE, the geometry and deferred
// texture images given before a command settled ahead of it, refusals
// recorded as error commands at their place.
#pragma once

#include "core/icd_internal.h"
#include "dlist/dlm_builder.h"
#include "dlist/dlm_deferred_images.h"
#include "dlist/dlm_fixed_commands.h"
#include "dlist/dlm_vertex_batch.h"
#include "icd/ogl_context.h"

// The open vertex batch closed, then (when `images`) the deferred texture
// images settled: what was given before the command goes before it.
inline void _qlDlm_settleBefore(DlmContext* dlm, bool images) {
  if (_qlDlm_batchPending(dlm->vertexBatch)) _qlDlm_batchFlushAndClose(dlm);
  if (images) _qlDlm_flushDeferredTexImages();
}

// The immediate entry with the caller's arguments, under
// GL_COMPILE_AND_EXECUTE only.
template <auto Entry, typename... A>
void _qlDlm_immediate(IcdContext* context, A... args) {
  _qlDlm_runImmediate<Command, Entry>(context, args...);
}

// Runs a check of the client driver's own (one that records the error it
// finds) with the context's pending error kept aside and cleared; a refusal
// becomes an error command of the check's own error. The kept error is put
// back. False on refusal.
template <typename Check>
bool _qlDlm_checkAsImmediate(IcdContext* context, Check check) {
  GLenum& pending = context->ogl->pendingError;
  const GLenum kept = pending;
  pending = GL_NO_ERROR;
  const bool passed = check();
  const GLenum found = pending;
  pending = kept;
  if (passed) return true;
  _qlDlm_buildSetError(found != GL_NO_ERROR ? found : GL_INVALID_VALUE);
  return false;
}
