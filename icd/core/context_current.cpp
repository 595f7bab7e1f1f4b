// Making a context current on a thread and releasing it.
//
// Each context is counted once in the in-use count while it is current: a
// re-make-current of the thread's own context does not count it again, and a
// switch from one context to another on a thread uncounts the one left.
#include "core/icd_internal.h"
#include "core/ogl_context_defaults.h"
#include "core/ogl_lock.h"
#include "core/proc_tables.h"
#include "core/sum_buffers.h"
#include "core/sum_context.h"
#include "pipeline/pcm_context.h"
#include "win32/user32.h"

namespace {

void mirrorAll(const IcdContext* context) {
  _qlOgl_mirrorModules(context);
  _qlOgl_mirrorDevice(context != nullptr ? context->dsmPublic : nullptr,
                      context != nullptr ? context->dsmPrivate : nullptr);
}

// Binds the context to the window (steps that may fail); true on success.
bool bindWindow(IcdContext* context, HWND window, bool mirrorOk) {
  GlobContext* glob = context->glob;
  SumContext* sum = context->sum;
  // A size that cannot be read keeps the one known.
  _qlSum_clientSize(window, glob->windowWidth, glob->windowHeight);
  // The short way needs a binding that succeeded before, on this window at
  // this size.
  if (window == sum->hwnd && glob->windowWidth == sum->lastWidth && glob->windowHeight == sum->lastHeight &&
      glob->currentLayer >= 0) {
    GlobLayerRecord& layer = glob->layers[glob->currentLayer];
    context->dsmPublic = layer.dsmPublic;
    context->dsmPrivate = layer.dsmPrivate;
    if (mirrorOk) _qlOgl_mirrorDevice(layer.dsmPublic, layer.dsmPrivate);
    context->dsmPublic->makeCurrent();
  } else {
    sum->hwnd = window;
    sum->lastWidth = glob->windowWidth;
    sum->lastHeight = glob->windowHeight;
    if (_qlSum_resizeBuffers(context, glob->windowWidth, glob->windowHeight) != 0 ||
        _qlSum_attachWindow(context, window, mirrorOk) != 0) {
      // Not bound: the next make-current binds afresh.
      sum->hwnd = nullptr;
      return false;
    }
  }
  // The records bound below are the software ones: a context still on the
  // device path (made current on another window without a release) leaves it
  // first, so that its next glBegin installs the whole device path again.
  _qlPcm_useSoftwareVertexProcs(context);
  _qlGlob_bindProcRecords(context);
  _qlGlob_installProcs();
  if (sum->madeCurrent == 0) {
    sum->madeCurrent = 1;
    if (_qlOgl_setInitialViewport(context) != 0) return false;
  }
  _qlOgl_syncDeviceState(context);
  return true;
}

}  // namespace

const IcdProcTable* DrvSetContext(HDC hdc, DHGLRC handle, IcdSetProcTableProc setProcTable) {
  IcdContext* context = _qlGlob_fromHandle(handle);
  IcdContext* previous = _qlGlob_currentContext();
  HWND window = WindowFromDC(hdc);
  GlobContext* glob = context->glob;
  SumContext* sum = context->sum;
  if (context == previous && sum->hwnd == window) return &glob->procTable;

  DWORD thread = GetCurrentThreadId();
  bool mirrorOk = true;
  bool alreadyOurs = false;
  {
    OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
    if (sum->ownerThread != 0 && sum->ownerThread != thread) return nullptr;
    alreadyOurs = sum->ownerThread == thread;
    sum->ownerThread = thread;
    if (previous == nullptr && _qlOgl_contextsInUse.load() >= 1) _qlOgl_singleThreaded.store(0);
    SumContext* mirrored = _qlSum_context.load();
    if (mirrored != nullptr && (previous == nullptr || previous->sum != mirrored)) mirrorOk = false;
    if (!alreadyOurs) _qlOgl_contextsInUse.fetch_add(1);
    // Taken under the lock, so that of two threads making contexts current
    // at once only one takes the mirrors.
    if (mirrorOk) _qlOgl_mirrorModules(context);
  }

  _qlGlob_setCurrentContext(context);
  context->diPublic->hdc = hdc;
  sum->hdc = hdc;
  glob->setProcTable = setProcTable;
  _qlSum_getBufferDescriptors(context);

  if (bindWindow(context, window, mirrorOk)) {
    if (previous != nullptr && previous != context) {
      // The thread no longer holds the context it had.
      OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
      previous->sum->ownerThread = 0;
      _qlOgl_uncountInUse();
    }
    return &glob->procTable;
  }

  // Failed: the thread's previous context is current again. A context that
  // was already the thread's own stays so.
  OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
  _qlGlob_setCurrentContext(previous);
  if (mirrorOk) mirrorAll(previous);
  if (!alreadyOurs) {
    sum->ownerThread = 0;
    _qlOgl_uncountInUse();
  }
  return nullptr;
}

BOOL DrvReleaseContext(DHGLRC handle) {
  IcdContext* current = _qlGlob_currentContext();
  IcdContext* context = handle != 0 ? _qlGlob_fromHandle(handle) : current;
  // Only the calling thread's current context can be released.
  if (context == nullptr || context != current) return TRUE;
  context->dsmPublic->finish();
  _qlOgl_releaseCurrent(context);

  OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
  _qlOgl_contextsInUse.fetch_sub(1);
  _qlGlob_setCurrentContext(nullptr);
  if (_qlSum_context.load() == context->sum) mirrorAll(nullptr);
  _qlOgl_reviewSingleThreaded();
  context->sum->ownerThread = 0;
  return TRUE;
}
