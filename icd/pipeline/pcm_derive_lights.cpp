// The light masks of validation: local viewer, which lights are positional
// and which are spot lights, which have an ambient colour, two-sided
// lighting and the separate specular colour. Every light with a cutoff is a
// spot light, at infinity too (its cone is then about the light's own
// direction).
#include <bit>
#include <cmath>
#include <cstdint>

#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// The largest cutoff of a spot light; 180 means none.
constexpr float kMaxSpotCutoff = 90.0f;
// The texture-environment lighting values that add the specular colour
// after texturing.
constexpr GLint kSeparateSpecularModes[] = {0x8169, 0x2103};

// Any bit set, the sign included: -0 counts.
bool anyBit(float value) { return std::bit_cast<std::uint32_t>(value) != 0; }

bool separateSpecular(const OglContext* ogl) {
  for (GLint mode : kSeparateSpecularModes) {
    if (ogl->texture.texEnvLightingMode == mode) return true;
  }
  return false;
}

}  // namespace

void _qlPcm_deriveLightMasks(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  PcmDirtyWords& dirty = pcm->dirty;
  const DWORD flags = dirty.dirtyLightFlags;
  const DWORD enabled = ogl->enabledLightMask;
  DWORD state = pcm->lightingState;

  if ((flags & PCM_DL_LOCAL_VIEWER) != 0) {
    state = _qlPcm_with(state, PCM_LIGHTING_LOCAL_VIEWER, ogl->lighting.model.lightModelLocalViewer != 0);
    pcm->validatedLighting |= PCM_VL_VIEWER;
  }
  if ((flags & PCM_DL_GEOMETRY) != 0) {
    // A cutoff is a colour change, yet it decides whether the light is a
    // spot light: lights whose colours changed are classified again too.
    const DWORD classified = enabled & (dirty.lightGeometryDirty | dirty.lightColorDirty);
    for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
      const DWORD bit = DWORD{1} << i;
      if ((classified & bit) == 0) continue;
      const OglLight& light = ogl->lighting.lights[i];
      const bool positional = _qlPcm_nonZero(light.position[3]);
      const bool spot = light.spotCutoff >= 0.0f && light.spotCutoff <= kMaxSpotCutoff;
      ogl->localLightMask = _qlPcm_with(ogl->localLightMask, bit, positional);
      const bool wasSpot = (ogl->spotLightMask & bit) != 0;
      ogl->spotLightMask = _qlPcm_with(ogl->spotLightMask, bit, spot);
      if (spot) {
        ogl->lightDerived[i].spotCosCutoff =
            static_cast<GLfloat>(std::cos(static_cast<double>(light.spotCutoff) * kRadiansPerDegree));
      }
      if (spot != wasSpot) {
        // Its spot direction is derived (or no longer) by the set-up.
        dirty.lightGeometryDirty |= bit;
        dirty.dirtySetup |= PCM_DS_LIGHTS | PCM_DS_ANY;
      }
    }
    state = _qlPcm_with(state, PCM_LIGHTING_POSITIONAL, (ogl->localLightMask & enabled) != 0);
    state = _qlPcm_with(state, PCM_LIGHTING_SPOT, (ogl->spotLightMask & enabled) != 0);
    pcm->validatedLighting |= PCM_VL_POSITIONAL;
  }
  // The colours are never marked without the geometry (the change table
  // asserts it): a spot light's cutoff cosine is set above.
  if ((flags & PCM_DL_COLORS) != 0) {
    // A light counts as having an ambient colour from the first time its
    // colours are derived with one; it stops as soon as its ambient colour
    // is gone, enabled or not (a light whose ambient colour was taken away
    // while it was disabled no longer counts).
    for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
      const DWORD bit = DWORD{1} << i;
      if ((dirty.lightColorDirty & bit) == 0) continue;
      const OglLight& light = ogl->lighting.lights[i];
      const bool ambient = anyBit(light.ambient[0]) || anyBit(light.ambient[1]) || anyBit(light.ambient[2]);
      if (!ambient) {
        ogl->ambientLightMask &= ~bit;
      } else if ((enabled & bit) != 0) {
        ogl->ambientLightMask |= bit;
      }
    }
    const DWORD changed = enabled & dirty.lightColorDirty;
    if (changed != 0) {
      pcm->validatedLighting |= PCM_VL_COLORS;
      ogl->changedLightColors = changed;
      dirty.lightColorDirty &= ~changed;
    }
  }
  if ((flags & PCM_DL_TWO_SIDE) != 0) {
    state = _qlPcm_with(state, PCM_LIGHTING_TWO_SIDED, ogl->lighting.model.lightModelTwoSide != 0);
    pcm->validatedLighting |= PCM_VL_MODEL;
  }
  if ((flags & PCM_DL_MODEL_AMBIENT) != 0) pcm->validatedLighting |= PCM_VL_MODEL;
  if ((flags & PCM_DL_SEPARATE_SPECULAR) != 0) {
    state = _qlPcm_with(state, PCM_LIGHTING_SEPARATE_SPECULAR,
                        (pcm->texGenModes & PCM_TEXGEN_COMPLETE) != 0 && separateSpecular(ogl) &&
                            (pcm->features & PCM_FEATURE_TEXTURE) != 0);
  }
  pcm->lightingState = state;
  dirty.dirtyLightFlags = 0;
}
