// Copying GL state from one context into another by attribute mask.
//
// Each attribute bit copies its group record and merges the group's enable
// bits (the destination's bits under the mask take the source's value); the
// destination's owed attribute saves of those groups run first, so that its
// next glPopAttrib gives back the values of its push. A destination that is
// not current picks the state up at its next make-current; one current in
// the calling thread takes it up at once, as a make-current would, so that
// what it draws next follows the values its queries answer.
#include "core/context_copy.h"

#include "core/icd_internal.h"
#include "core/ogl_attrib_stack.h"
#include "core/ogl_context_defaults.h"
#include "core/ogl_lock.h"
#include "core/sum_context.h"
#include "pipeline/pcm_context.h"

namespace {

// The groups whose values the vertex cache of a current source may still hold.
constexpr GLbitfield kFlushedGroups = GL_CURRENT_BIT | GL_LIGHTING_BIT;

}  // namespace

// The groups and their enable bits are the attribute stack's table.
void _qlOgl_copyContext(const OglContext* source, OglContext* destination, GLbitfield mask) {
  _qlOgl_attribCopyGroups(source, destination, mask);
}

BOOL DrvCopyContext(DHGLRC sourceHandle, DHGLRC destinationHandle, UINT mask) {
  IcdContext* source = _qlGlob_fromHandle(sourceHandle);
  IcdContext* destination = _qlGlob_fromHandle(destinationHandle);
  if (source == nullptr || destination == nullptr) return FALSE;
  IcdContext* current = _qlGlob_currentContext();
  const bool intoCurrent = current != nullptr && current->ogl == destination->ogl;
  // The vertices the current context holds go with the state they were
  // given under (the destination's, when it is the current one).
  if (current != nullptr && (intoCurrent || (current->ogl == source->ogl && (mask & kFlushedGroups) != 0))) {
    _qlPcm_flushVertices(current);
  }
  {
    // The lock nests in the calling thread's own context: the destination's
    // counts may be in use on the thread that has it current.
    OglExclusiveLock lock(QL_LOCK_CONTEXTS, current);
    // Another thread works on a context current there: it is not written under it.
    DWORD owner = destination->sum->ownerThread;
    if (owner != 0 && owner != GetCurrentThreadId()) return FALSE;
    _qlOgl_copyContext(source->ogl, destination->ogl, mask);
    // The lights the set-up counts as enabled follow the copied enables, as
    // glEnable and glDisable of a light keep them.
    OglContext* ogl = destination->ogl;
    ogl->enabledLightMask = ogl->enable.lightEnableBits & PCM_ALL_LIGHTS;
  }
  if (intoCurrent) {
    _qlOgl_syncDeviceState(current);
    current->diPublic->stateFlags |= DI_STATE_DIRTY;
  }
  return TRUE;
}
