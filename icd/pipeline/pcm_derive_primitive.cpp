// The primitive state of validation: fog mode and scale, colour material,
// front face, shading, render mode and the client arrays; and the fog term
// of the raster position, which uses the same scale.
#include <cmath>

#include "core/icd_internal.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/pcm_immediate.h"

namespace {

// The fog mode's bit and the scale the fog stages multiply by.
void deriveFog(const OglFogState& fog, DWORD& state, GLfloat& scale) {
  // The old mode must go first, since the new one is only ORed in; exactly one fog mode is then
  // chosen, which _qlPcm_rasterPosFogFactor relies on.
  state &= ~PCM_PRIMSTATE_FOG_MODES;
  switch (fog.fogMode) {
    case GL_EXP:
      state |= PCM_PRIMSTATE_FOG_EXP;
      scale = _qlPcm_single(static_cast<double>(fog.fogDensity) * PCM_FOG_EXP_FACTOR);
      break;
    case GL_EXP2:
      state |= PCM_PRIMSTATE_FOG_EXP2;
      scale = _qlPcm_single(static_cast<double>(fog.fogDensity) * PCM_FOG_EXP2_FACTOR);
      break;
    default:  // GL_LINEAR
      state |= PCM_PRIMSTATE_FOG_LINEAR;
      // Equal start and end would divide by zero, so the scale becomes 0. Otherwise a start of 10
      // and an end of 60 give 1 / 50 = 0.02.
      scale = fog.fogStart == fog.fogEnd
                  ? 0.0f
                  : _qlPcm_single(1.0 / (static_cast<double>(fog.fogEnd) - static_cast<double>(fog.fogStart)));
      break;
  }
}

// The parameter picks the component bits and the face picks the side bits, so
// GL_AMBIENT_AND_DIFFUSE on GL_FRONT_AND_BACK sets four. An unknown parameter adds no component,
// and a face that is neither of the two named counts as back.
DWORD colorMaterialBits(const OglLightingBase& base) {
  DWORD bits = 0;
  switch (base.colorMaterialParam) {
    case GL_EMISSION:
      bits = PCM_PRIMSTATE_CM_EMISSION;
      break;
    case GL_AMBIENT:
      bits = PCM_PRIMSTATE_CM_AMBIENT;
      break;
    case GL_DIFFUSE:
      bits = PCM_PRIMSTATE_CM_DIFFUSE;
      break;
    case GL_AMBIENT_AND_DIFFUSE:
      bits = PCM_PRIMSTATE_CM_AMBIENT | PCM_PRIMSTATE_CM_DIFFUSE;
      break;
    case GL_SPECULAR:
      bits = PCM_PRIMSTATE_CM_SPECULAR;
      break;
    default:
      break;
  }
  switch (base.colorMaterialFace) {
    case GL_FRONT:
      return bits | PCM_PRIMSTATE_CM_FRONT;
    case GL_FRONT_AND_BACK:
      return bits | PCM_PRIMSTATE_CM_FRONT | PCM_PRIMSTATE_CM_BACK;
    default:
      return bits | PCM_PRIMSTATE_CM_BACK;
  }
}

}  // namespace

// Each dirty bit re-derives its own group into a local copy of the state, which is stored once at
// the end; groups not marked keep their earlier bits.
void _qlPcm_derivePrimitiveState(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  DsmPublicContext* device = context->dsmPublic;
  const DWORD dirty = pcm->dirty.dirtyPrimitive;
  DWORD state = pcm->primitiveState;

  // The scale depends on the mode as well as on the range, so a change of either derives both
  // again.
  if ((dirty & (PCM_DP_FOG_MODE | PCM_DP_FOG_RANGE)) != 0) {
    deriveFog(ogl->fog, state, ogl->fogScale);
    device->fragmentStateChanged(DSM_FRAGMENT_FOG_PARAMETERS);
  }
  if ((dirty & PCM_DP_FOG_INDEX) != 0) device->fragmentStateChanged(DSM_FRAGMENT_FOG_INDEX);
  if ((dirty & PCM_DP_FOG_COLOR) != 0) device->fragmentStateChanged(DSM_FRAGMENT_FOG_COLOR);
  if ((dirty & PCM_DP_COLOR_MATERIAL) != 0) {
    state = (state & ~PCM_PRIMSTATE_COLOR_MATERIAL) | colorMaterialBits(ogl->lighting.base);
    if (pcm->vertexPath == PCM_PATH_DEVICE) {
      device->lightingChanged();
    } else {
      // The new state is passed along because pcm->primitiveState still holds the old bits until
      // the end of this function.
      _qlPcm_applyColorMaterial(context, pcm->features, state);
      pcm->validatedLighting |= PCM_VL_COLOR_MATERIAL;
    }
  }
  if ((dirty & PCM_DP_FRONT_FACE) != 0) {
    state = _qlPcm_with(state, PCM_PRIMSTATE_CW, ogl->polygon.frontFace == GL_CW);
    pcm->validatedGeometry |= PCM_VG_FRONT_FACE;
  }
  if ((dirty & PCM_DP_SHADE_MODEL) != 0) {
    state &= ~(PCM_PRIMSTATE_FLAT | PCM_PRIMSTATE_SMOOTH);
    state |= ogl->lighting.model.shadeModel == GL_SMOOTH ? PCM_PRIMSTATE_SMOOTH : PCM_PRIMSTATE_FLAT;
    pcm->validatedLighting |= PCM_VL_SHADE_MODEL;
  }
  if ((dirty & PCM_DP_RENDER_MODE) != 0) {
    // Rendering is recorded in pcm->mode, selection and feedback in the primitive state, so all
    // three are cleared before one is set.
    state &= ~(PCM_PRIMSTATE_SELECT | PCM_PRIMSTATE_FEEDBACK);
    pcm->mode &= ~PCM_MODE_RENDER;
    switch (ogl->renderMode) {
      case GL_RENDER:
        pcm->mode |= PCM_MODE_RENDER;
        break;
      case GL_FEEDBACK:
        state |= PCM_PRIMSTATE_FEEDBACK;
        break;
      case GL_SELECT:
        state |= PCM_PRIMSTATE_SELECT;
        break;
      default:
        break;
    }
  }
  if ((dirty & PCM_DP_ARRAYS) != 0) {
    // A pointer change of a disabled array waits until the array is enabled.
    DWORD told = ((ogl->enable.clientArrayEnables & PCM_ALL_ARRAYS) | PCM_ARRAY_ENABLES) & pcm->dirty.arrayDirty;
    if (told != 0) {
      device->arrayStateChanged(told);
      // Only the reported bits are cleared. With arrays 01 enabled and 11 dirty, 01 is told and 10
      // stays for a later pass that has PCM_DP_ARRAYS set.
      pcm->dirty.arrayDirty &= ~told;
    }
  }
  pcm->primitiveState = state;
  pcm->dirty.dirtyPrimitive = 0;
}

// The mode bits and fogScale date from the last derivation while the fog end and density are read
// directly, so pending fog changes must be derived first for them to agree.
GLfloat _qlPcm_rasterPosFogFactor() {
  IcdContext* context = _qlGlob_currentContext();
  if (context == nullptr) return 0.0f;
  const OglContext* ogl = context->ogl;
  const DWORD state = context->pcm->primitiveState;
  const double distance = ogl->current.rasterDistance;
  if ((state & PCM_PRIMSTATE_FOG_LINEAR) != 0) {
    // With an end of 60, a scale of 0.02 and a distance of 35 this is 25 * 0.02 = 0.5.
    return _qlPcm_single((static_cast<double>(ogl->fog.fogEnd) - std::fabs(distance)) * ogl->fogScale);
  }
  const double factor = (state & PCM_PRIMSTATE_FOG_EXP) != 0 ? PCM_FOG_EXP_FACTOR : PCM_FOG_EXP2_FACTOR;
  // For both exponential modes this is the scaled distance; no exponential or square is taken
  // here.
  return _qlPcm_single(distance * ogl->fog.fogDensity * factor);
}
