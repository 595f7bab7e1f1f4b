// The software vertex path's Begin, and the cache operations that validation
// uses. Until batches are built from the cache, a flush drops what the cache
// holds.
#include "pipeline/pcm_immediate.h"

#include "core/icd_internal.h"
#include "core/ogl_command.h"
#include "core/ogl_error.h"
#include "pipeline/pcm_context.h"

namespace {

// The material components that colour material tracks, by their bit of the
// primitive state.
struct Tracked {
  DWORD bit;
  GLfloat (PcmMaterial::*component)[4];
};
constexpr Tracked kTracked[] = {
    {PCM_PRIMSTATE_CM_EMISSION, &PcmMaterial::emission},
    {PCM_PRIMSTATE_CM_AMBIENT, &PcmMaterial::ambient},
    {PCM_PRIMSTATE_CM_DIFFUSE, &PcmMaterial::diffuse},
    {PCM_PRIMSTATE_CM_SPECULAR, &PcmMaterial::specular},
};

void track(PcmMaterial& material, DWORD primitiveState, const GLfloat* color) {
  for (const Tracked& tracked : kTracked) {
    if ((primitiveState & tracked.bit) == 0) continue;
    GLfloat* out = material.*tracked.component;
    for (int i = 0; i < 4; ++i) out[i] = color[i];
  }
}

}  // namespace

void _qlPcm_softwareBegin(GLenum mode) {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return;
  DiPublicContext* di = context->diPublic;
  // A change since the Begin was installed: the validating Begin takes the
  // call, and hands it to whichever Begin the state now asks for.
  if ((di->stateFlags & DI_STATE_DIRTY) != 0) {
    di->begin(mode);
    return;
  }
  if (_qlOgl_insideBegin(context)) {
    _qlOgl_setError(GL_INVALID_OPERATION);
    return;
  }
  if (mode > GL_POLYGON) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  PcmVertexCache& cache = *context->pcm->cache;
  // Attributes or stray vertices cached outside glBegin and glEnd.
  if (cache.anyGiven != 0 || cache.ended != 0 || cache.given[0] != 0) _qlPcm_flushCache(context);
  di->stateFlags |= DI_STATE_IN_BEGIN;
  cache.currentCapacity = cache.capacity[mode];
  cache.primitive = mode;
  cache.open = 1;
  cache.continued = 0;
}

void _qlPcm_flushCache(IcdContext* context) { _qlPcm_resetCache(context->pcm); }

void _qlPcm_applyColorMaterial(IcdContext* context, DWORD features, DWORD primitiveState) {
  _qlPcm_flushCache(context);
  if ((features & PCM_FEATURE_COLOR_MATERIAL) == 0) return;
  OglContext* ogl = context->ogl;
  const GLfloat* color = ogl->current.currentColor;
  if ((primitiveState & PCM_PRIMSTATE_CM_FRONT) != 0) track(ogl->lighting.base.frontMaterial, primitiveState, color);
  if ((primitiveState & PCM_PRIMSTATE_CM_BACK) != 0) track(ogl->lighting.base.backMaterial, primitiveState, color);
}
