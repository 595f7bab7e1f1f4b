// The enables of validation: which features the pipeline needs.
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_derive.h"
#include "pipeline/pcm_immediate.h"

namespace {

// The six clip-plane enables sit at bits 2 to 7 of the enable word: with planes 0 and 2 on, 0x14
// >> 2 gives 0x5, bit j standing for plane j.
constexpr DWORD kClipPlaneShift = 2;  // OGL_ENABLE1_CLIP_PLANE0
constexpr DWORD kTextureEnables = OGL_ENABLE1_TEXTURE_1D | OGL_ENABLE1_TEXTURE_2D | OGL_ENABLE1_TEXTURE_3D;
// The multiplication spreads the S bit over four adjacent bits, so it holds only while T, R and Q
// directly follow S.
constexpr DWORD kTexGenEnables = OGL_ENABLE1_TEXTURE_GEN_S * 0xF;  // S, T, R, Q
constexpr DWORD kCulling = PCM_FEATURE_CULL_FRONT | PCM_FEATURE_CULL_BACK;

}  // namespace

// Rebuilds only the feature bits whose dirty group is marked; the others keep their previous
// value. The work is done on a local copy stored at the end, and the order of the groups matters,
// since later ones read bits that earlier ones have just set.
void _qlPcm_deriveEnables(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  OglContext* ogl = context->ogl;
  DsmPublicContext* device = context->dsmPublic;
  const DWORD dirty = pcm->dirty.dirtyEnables;
  const DWORD enables = ogl->enable.enableWord1;
  DWORD features = pcm->features;

  if ((dirty & PCM_DE_LIGHTING) != 0) {
    features = _qlPcm_with(features, PCM_FEATURE_LIGHTING, (enables & OGL_ENABLE1_LIGHTING) != 0);
    pcm->validatedLighting |= PCM_VL_ENABLE;
  }
  if ((dirty & PCM_DE_COLOR_MATERIAL) != 0) {
    features = _qlPcm_with(features, PCM_FEATURE_COLOR_MATERIAL, (enables & OGL_ENABLE1_COLOR_MATERIAL) != 0);
    if (pcm->vertexPath == PCM_PATH_DEVICE) {
      device->lightingChanged();
    } else {
      // Takes the local word because pcm->features still holds the old colour-material bit here.
      _qlPcm_applyColorMaterial(context, features, pcm->primitiveState);
      pcm->validatedLighting |= PCM_VL_COLOR_MATERIAL;
    }
  }
  if ((dirty & PCM_DE_CULL) != 0) {
    features &= ~kCulling;
    if ((enables & OGL_ENABLE1_CULL_FACE) != 0) {
      switch (ogl->polygon.cullFaceMode) {
        case GL_FRONT:
          features |= PCM_FEATURE_CULL_FRONT;
          break;
        case GL_BACK:
          features |= PCM_FEATURE_CULL_BACK;
          break;
        default:
          // Any other mode, such as GL_FRONT_AND_BACK, culls both faces.
          features |= kCulling;
          break;
      }
    }
    pcm->validatedGeometry |= PCM_VG_CULL;
  }
  // Must follow the cull group, whose fresh bits it tests: turning culling off clears facing only
  // if lighting is one-sided and both polygon modes agree.
  if ((dirty & PCM_DE_FACING) != 0) {
    const bool facing = (features & kCulling) != 0 || ogl->lighting.model.lightModelTwoSide == 1 ||
                        ogl->polygon.polygonMode[0] != ogl->polygon.polygonMode[1];
    features = _qlPcm_with(features, PCM_FEATURE_FACING, facing);
  }
  if ((dirty & PCM_DE_CLIP_PLANES) != 0) {
    ogl->enabledClipPlanes = (enables >> kClipPlaneShift) & PCM_ALL_CLIP_PLANES;
    features = _qlPcm_with(features, PCM_FEATURE_USER_CLIP, ogl->enabledClipPlanes != 0);
    pcm->validatedGeometry |= PCM_VG_CLIP_ENABLES;
  }
  if ((dirty & PCM_DE_FOG) != 0) {
    features = _qlPcm_with(features, PCM_FEATURE_FOG, (enables & OGL_ENABLE1_FOG) != 0);
    device->fragmentStateChanged(DSM_FRAGMENT_FOG);
  }
  // View clipping is only ever switched on here; no enable turns it off.
  if ((dirty & PCM_DE_VIEW_CLIP) != 0) features |= PCM_FEATURE_VIEW_CLIP;
  if ((dirty & PCM_DE_NORMALIZE) != 0) {
    const bool normalize = (enables & OGL_ENABLE1_NORMALIZE) != 0;
    features = _qlPcm_with(features, PCM_FEATURE_NORMALIZE, normalize);
    ogl->derivedFlags = _qlPcm_with(ogl->derivedFlags, OGL_DERIVED_NORMALIZE, normalize);
    pcm->validatedLighting |= PCM_VL_NORMALS;
  }
  if ((dirty & PCM_DE_TEXTURE) != 0) {
    const bool texturing = (enables & kTextureEnables) != 0;
    features = _qlPcm_with(features, PCM_FEATURE_TEXTURE, texturing);
    // The device hears of the switch only while the current texture is complete.
    if ((pcm->texGenModes & PCM_TEXGEN_COMPLETE) != 0) {
      device->textureStateChanged(texturing ? DSM_TEXTURE_ON : DSM_TEXTURE_OFF);
    }
  }
  if ((dirty & PCM_DE_TEXGEN) != 0) {
    features = _qlPcm_with(features, PCM_FEATURE_TEXGEN, (enables & kTexGenEnables) != 0);
  }
  // Must come after the texture and texgen groups, as it combines their two bits.
  if ((dirty & PCM_DE_TEXCOORDS) != 0) {
    const bool coordinates = (features & (PCM_FEATURE_TEXGEN | PCM_FEATURE_TEXTURE)) != 0;
    features = _qlPcm_with(features, PCM_FEATURE_TEXCOORDS, coordinates);
  }
  pcm->features = features;
  pcm->dirty.dirtyEnables = 0;
}
