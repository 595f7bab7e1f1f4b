// The transform group of validation: whether the matrices are projective,
// the viewport matrices, and the device matrices of a geometry accelerator.
#include <bit>
#include <cstdint>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/transform_math.h"

namespace {

// Whether the bottom row (elements 3, 7, 11, 15) differs from 0, 0, 0, 1 in
// any bit (-0 differs).
bool projective(const OglMatrix& matrix) {
  const GLfloat* m = matrix.m;
  return std::bit_cast<std::uint32_t>(m[3]) != 0 || std::bit_cast<std::uint32_t>(m[7]) != 0 ||
         std::bit_cast<std::uint32_t>(m[11]) != 0 || std::bit_cast<std::uint32_t>(m[15]) != PCM_ONE_BITS;
}

}  // namespace

void _qlPcm_deriveTransform(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  const DWORD dirty = pcm->dirty.dirtyTransform;
  DWORD flags = pcm->transformFlags;

  if ((dirty & PCM_DT_PROJECTIVE) != 0) {
    // A projective modelview makes the whole projective: the projection is
    // not looked at then.
    const bool modelview = projective(ogl->modelviewTop->matrix);
    const bool any = modelview || projective(*ogl->projectionTop);
    flags = _qlPcm_with(flags, PCM_TRANSFORM_MODELVIEW_PROJECTIVE, modelview);
    flags = _qlPcm_with(flags, PCM_TRANSFORM_PROJECTIVE, any);
    ogl->derivedFlags = _qlPcm_with(ogl->derivedFlags, OGL_DERIVED_PROJECTIVE, any);
    pcm->validatedGeometry |= PCM_VG_PROJECTIVE;
  }
  if ((dirty & PCM_DT_VIEWPORT_MATRICES) != 0) _qlOgl_updateViewportMatrices(context);
  // The device matrices exist only for a geometry accelerator.
  if ((context->dsmPublic->deviceFlags & DSM_DEVICE_GEOMETRY) != 0) {
    if ((dirty & PCM_DT_PROJECTION_DEVICE) != 0) {
      _qlOgl_matMul(ogl->projectionTop, &ogl->deviceViewportMatrix, &ogl->projectionDeviceMatrix);
    }
    if ((dirty & PCM_DT_OBJECT_DEVICE) != 0) {
      _qlOgl_matMul(&ogl->modelviewTop->matrix, &ogl->projectionDeviceMatrix, &ogl->objectDeviceMatrix);
      pcm->validatedGeometry |= PCM_VG_OBJECT_DEVICE;
    }
  }
  if ((dirty & PCM_DT_DEPTH_RANGE) != 0) pcm->validatedGeometry |= PCM_VG_DEPTH_RANGE;
  if ((dirty & PCM_DT_VIEWPORT) != 0) pcm->validatedGeometry |= PCM_VG_VIEWPORT;
  pcm->transformFlags = flags;
  pcm->dirty.dirtyTransform = 0;
}
