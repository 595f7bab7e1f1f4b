// Validation at Begin: the pass that recomputes what changed, chooses the
// vertex path and installs its Begin, and the entries around it (the
// validating Begin, the return to the software path, the flush of pending
// vertex work, the reload of current values, the device module's request
// for software geometry).
#include "core/icd_internal.h"
#include "core/proc_tables.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/pcm_immediate.h"
#include "pipeline/transform_math.h"

namespace {

using BeginProc = void (*)(GLenum mode);

// glBegin's record entry and dispatch slot.
constexpr int kBeginEntry = 0;
constexpr int kBeginSlot = _qlOcm_slotOf(kBeginEntry);

// What reloadCurrentState resends: the current values and the materials.
constexpr DWORD kReloadAll = DSM_RELOAD_ATTRIBUTES | DSM_RELOAD_MATERIALS;

// The Begin now in force: while a list is being compiled the immediate
// record's, which the compile handler calls; otherwise the table's.
BeginProc beginInForce(const GlobContext* glob) {
  if (glob->compiling != 0) return glob->immediateRecord->glBegin;
  return reinterpret_cast<BeginProc>(glob->procTable.slots[kBeginSlot]);
}

// Installs a Begin: into the immediate record only while compiling, else
// into the record and the table, and the system library is told.
void installBegin(IcdContext* context, BeginProc begin) {
  _qlGlob_setProcEntry(kBeginEntry, reinterpret_cast<IcdProc>(begin));
  if (context->glob->compiling == 0) _qlGlob_notifyProcTable(context->glob);
}

// The Begin of a path, installed; the state flags say which path is.
BeginProc installPathBegin(IcdContext* context, DWORD path) {
  DWORD& flags = context->diPublic->stateFlags;
  BeginProc begin;
  if (path == PCM_PATH_DEVICE) {
    begin = context->dsmPublic->begin;
    flags |= DI_STATE_DEVICE_PATH;
  } else {
    begin = _qlPcm_softwareBegin;
    flags &= ~DI_STATE_DEVICE_PATH;
  }
  installBegin(context, begin);
  return begin;
}

// Clears the given bits of every cached entry up to the one being filled,
// so that the entries fall back to the current values.
void forgetGiven(PcmVertexCache& cache, DWORD bits) {
  cache.allGiven &= ~bits;
  cache.anyGiven &= ~bits;
  for (DWORD entry = 0; entry <= cache.count; ++entry) cache.given[entry] &= ~bits;
}

}  // namespace

void _qlPcm_begin(GLenum mode) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  _qlPcm_validate(context);
  GlobContext* glob = context->glob;
  if (glob->immediateRecord == nullptr) return;
  BeginProc begin = beginInForce(glob);
  if (begin == _qlPcm_begin) begin = installPathBegin(context, context->pcm->vertexPath);
  begin(mode);
}

void _qlPcm_validate(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  DsmPublicContext* device = context->dsmPublic;
  const PcmDirtyWords& dirty = pcm->dirty;
  const DWORD pathBefore = pcm->vertexPath;

  // The derivations in their fixed order. Each reads its group's word as it
  // stands when its turn comes; the texture and light-mask bits wait while
  // their features are off.
  if (dirty.dirtyPrimitive != 0) _qlPcm_derivePrimitiveState(context);
  if (dirty.dirtyTransform != 0) _qlPcm_deriveTransform(context);
  if (dirty.dirtyEnables != 0) _qlPcm_deriveEnables(context);
  constexpr DWORD kTextureFeatures = PCM_FEATURE_TEXCOORDS | PCM_FEATURE_TEXGEN | PCM_FEATURE_TEXTURE;
  if ((pcm->features & kTextureFeatures) != 0 && dirty.dirtyTexture != 0) _qlPcm_deriveTextureState(context);
  if ((pcm->features & PCM_FEATURE_LIGHTING) != 0 && dirty.dirtyLightFlags != 0) _qlPcm_deriveLightMasks(context);
  if (dirty.dirtySetup != 0) _qlPcm_deriveSetup(context);

  if (pcm->validatedGeometry != 0 || pcm->validatedLighting != 0) {
    device->stateValidated(pcm->validatedGeometry, pcm->validatedLighting);
    pcm->validatedGeometry = 0;
    pcm->validatedLighting = 0;
  }

  pcm->mode &= ~PCM_MODE_PIPELINE_VALID;
  if (_qlPcm_chooseVertexPath(context) == PCM_PATH_DEVICE) {
    if (pcm->vertexPath != PCM_PATH_DEVICE) {
      _qlPcm_flushCache(context);
      pcm->vertexPath = PCM_PATH_DEVICE;
      ogl->derivedFlags |= OGL_DERIVED_DEVICE_PATH;
      device->installImmediateTable();
      device->reloadCurrentState(kReloadAll);
    }
    if ((pcm->mode & PCM_MODE_RASTER_POS) != 0) _qlPcm_buildPipeline(context);
  } else {
    bool finishRasterPos = false;
    if (pcm->vertexPath != PCM_PATH_SOFTWARE) {
      pcm->vertexPath = PCM_PATH_SOFTWARE;
      ogl->derivedFlags &= ~OGL_DERIVED_DEVICE_PATH;
      // The vertex calls went to the device only: the GL current values are
      // read back from it.
      if ((pcm->mode & PCM_MODE_RASTER_POS_DEVICE) == 0) {
        device->rasterPos();
        finishRasterPos = true;
      }
      _qlPcm_restoreImmediateProcs();
    }
    _qlPcm_buildPipeline(context);
    if (finishRasterPos) device->finishRasterPos();
  }

  if ((pcm->mode & PCM_MODE_PIPELINE_VALID) != 0 && pcm->dirty.dirtyComposite != 0) {
    _qlOgl_matMul(&ogl->modelviewTop->matrix, ogl->projectionTop, &ogl->mvpMatrix);
    pcm->dirty.dirtyComposite = 0;
  }
  if (pcm->vertexPath != pathBefore) installPathBegin(context, pcm->vertexPath);
  pcm->validationPending = 0;
  context->diPublic->stateFlags &= ~DI_STATE_DIRTY;
}

void _qlPcm_validateIfNeeded() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  if ((context->pcm->dirty.dirtyTexture & PCM_DX_PIXEL_TRANSFER) != 0) _qlPcm_validate(context);
}

void _qlPcm_setSoftwareGeometry(INT ask) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  PcmContext* pcm = context->pcm;
  if (ask == 1) {
    pcm->mode |= PCM_MODE_SOFTWARE_GEOMETRY;
  } else {
    pcm->mode &= ~PCM_MODE_SOFTWARE_GEOMETRY;
  }
  _qlPcm_markDirty(context, PCM_CHANGE_GEOMETRY_PATH);
}

void _qlPcm_useSoftwareVertexProcs(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  if (pcm->vertexPath == PCM_PATH_SOFTWARE) return;
  context->diPublic->stateFlags &= ~DI_STATE_DEVICE_PATH;
  pcm->vertexPath = PCM_PATH_SOFTWARE;
  // The flag says the device's entries are in the table: the device module
  // must not write its array entries into the software ones.
  context->ogl->derivedFlags &= ~OGL_DERIVED_DEVICE_PATH;
  _qlPcm_restoreImmediateProcs();
  installBegin(context, _qlPcm_begin);
}

void _qlPcm_restoreImmediateProcs() {
  DsmImmediateTable own;
#define QL_PCM_OWN_ENTRY(index, slot, kind, returnType, name, params, args) own.name = _qlOcm_immediateProcs.name;
  QL_OCM_VERTEX_RECORD(QL_PCM_OWN_ENTRY)
#undef QL_PCM_OWN_ENTRY
  _qlGlob_installImmediateProcs(&own);
}

void _qlPcm_flushVertices(IcdContext* context) {
  if (context->pcm->vertexPath == PCM_PATH_DEVICE) {
    context->dsmPublic->rasterPos();
    context->dsmPublic->finishRasterPos();
  } else {
    _qlPcm_flushCache(context);
  }
}

void _qlPcm_reloadCurrentAttributes(IcdContext* context) {
  if (context->pcm->vertexPath == PCM_PATH_DEVICE) {
    context->dsmPublic->reloadCurrentState(DSM_RELOAD_ATTRIBUTES);
  } else {
    forgetGiven(*context->pcm->cache, PCM_GIVEN_CURRENT_ATTRIBUTES);
  }
}

void _qlPcm_reloadCurrentMaterials(IcdContext* context) {
  if (context->pcm->vertexPath == PCM_PATH_DEVICE) {
    context->dsmPublic->reloadCurrentState(DSM_RELOAD_MATERIALS);
  } else {
    forgetGiven(*context->pcm->cache, PCM_GIVEN_MATERIALS);
  }
}
