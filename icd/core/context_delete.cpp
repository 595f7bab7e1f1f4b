// Deleting a context: the settings are read again, then the context's
// modules, textures, device records, software buffers and pools go, and the
// block is freed.
#include <cstdint>

#include "core/glob_heap.h"
#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ocm_context.h"
#include "core/ogl_env.h"
#include "core/ogl_lock.h"
#include "core/ogl_tex_objects.h"
#include "core/sum_buffers.h"
#include "core/sum_context.h"
#include "dlist/dlm_module.h"
#include "pipeline/pcm_context.h"

namespace {

// Device texture handles handed to the module's deleteContext.
constexpr int kTextureHandles = 1024;

// False when the context is current on another thread (nothing happens).
bool deleteContext(IcdContext* context) {
  if (_qlOgl_detaching.load() != 0) return true;  // the process is ending; nothing is freed
  {
    OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
    DWORD owner = context->sum->ownerThread;
    if (owner != 0 && owner != GetCurrentThreadId()) return false;
    // Current on this thread: released first, so that neither the thread
    // nor a mirror keeps naming it.
    if (owner != 0) DrvReleaseContext(_qlGlob_toHandle(context));

    _qlOgl_countInUse();
    IcdContext* remembered = _qlGlob_currentContext();
    _qlGlob_setCurrentContext(context);
    _qlOcm_free(context->ocm);
    _qlDlm_free(context->dlm);
    _qlPcm_free(context->pcm);
    // The module sees this context's records from here on: the textures
    // beyond the handle array go to its deleteTexture slot.
    bool single = _qlOgl_singleThreaded.load() != 0;
    DiPublicContext* savedDi = _qlDi_publicContext.load();
    DsmPublicContext* savedPublic = _qlDsm_publicContext.load();
    DsmPrivateContext* savedPrivate = _qlDsm_privateContext.load();
    GlobContext* glob = context->glob;
    if (single) {
      _qlDi_publicContext.store(context->diPublic);
      _qlOgl_mirrorDevice(context->dsmPublic, context->dsmPrivate);
    }
    std::intptr_t handles[kTextureHandles];
    int count = _qlOgl_releaseTextures(context, handles, kTextureHandles);
    for (INT index = 0; index < glob->layerCount; ++index) {
      GlobLayerRecord& layer = glob->layers[index];
      if (single) _qlOgl_mirrorDevice(layer.dsmPublic, layer.dsmPrivate);
      layer.dsmPublic->deleteContext(count, handles);
    }
    if (single) {
      _qlDi_publicContext.store(savedDi);
      _qlOgl_mirrorDevice(savedPublic, savedPrivate);
    }

    _qlSum_freeBuffers(context);
    _qlGlob_poolFreeAll(QL_POOL_ALL);
    _qlGlob_setCurrentContext(remembered);
    _qlOgl_uncountInUse();
  }
  _qlGlob_heap.free(context);
  return true;
}

}  // namespace

BOOL DrvDeleteContext(DHGLRC handle) {
  _qlOgl_refillEnvTable();
  return deleteContext(_qlGlob_fromHandle(handle)) ? TRUE : FALSE;
}
